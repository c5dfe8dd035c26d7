#pragma once

#include <QString>

#include <string_view>

namespace veltor {

// Puts finished step outputs into place so that a final name holds either the
// complete old file or the complete new one, never a partial file.
//
// Every temporary lies hidden in the destination's folder and carries a fresh
// UUID: ".<name>.<UUID>.publishing" for one file; ".<UUID>.bam", ".<UUID>.bai",
// ".<UUID>.old-bam", ".<UUID>.old-bai" and the record ".<UUID>.pair-publication"
// (the two final names) for a BAM and its index, all in the final BAM's folder.
// A publisher holds a lock on its partial file or pair record while it works,
// so recoverInterrupted() touches only what a killed publisher left behind.
//
// Errors: PosixError (ENOENT for a missing input, EINVAL for an input that is
// a FIFO, device or socket, else the failing call's errno) and FileError
// fileWriteFileExists for a pair destination that exists but is no regular
// file. Built on Platform/FileSystemCalls; ArtifactGroupPublisher shares its
// locking protocol (AtomicArtifactWriter_p.h).
namespace AtomicArtifactWriter {

// Copies the working file into the destination's folder (created if needed)
// under a hidden name, syncs it, renames it over the destination and then
// deletes the working file. A working file that already is the destination
// (also through a symbolic link) is left alone. Records "artifact.started" and
// "artifact.finished" with operation "publish". When deleting the working
// file fails the destination stays published and the error is thrown.
void publish(const QString& workingFile, const QString& destination);

// publish() that keeps `source`: for a result a tool left where it may look
// for it again. The same steps, events and crash points, without the last.
void publishCopy(const QString& source, const QString& destination);

// Moves a finished partial file onto the destination in one step, replacing
// an existing destination. Does not create the destination's folder. Records
// its own started/finished pair with operation "finalize".
void finalize(const QString& partial, const QString& destination);

// Publishes a BAM and its index together. The final BAM name always holds a
// complete BAM; the old index is taken away before the new BAM goes in, so a
// new BAM never sits beside an old index. On failure the previous pair is put
// back; after a crash recoverInterrupted() on the BAM's folder completes the
// new pair (once both copies are whole) or restores the old one. Where the
// working files share the BAM's file system they are linked, not copied.
void publishPair(const QString& workingBAM, const QString& finalBAM, const QString& workingIndex,
                 const QString& finalIndex);

// Settles what publications killed mid-way left in `folder`: removes partial
// copies, completes or rolls back interrupted pairs, and rolls back
// interrupted groups (ArtifactGroupPublisher) whose record lies there. Leftovers of a
// publisher that is still running are not touched. Runs before every
// publication into a folder; never throws.
void recoverInterrupted(const QString& folder);

// Test seam: called at every numbered step of a publication ("publish",
// "publishPair") so a test can stop the process there. Unset by default.
using StepHook = void (*)(std::string_view operation, int step);
void setStepHook(StepHook hook);

} // namespace AtomicArtifactWriter
} // namespace veltor
