#pragma once

#include <QString>

namespace veltor {

// Puts finished step outputs into place so that a reader sees either the old
// file or the complete new one, never a partial file.
namespace AtomicArtifactWriter {

// Copies the working file beside the destination as "<destination>.publishing",
// renames that over the destination and removes the working file. A working
// file that is gone while the destination exists counts as already
// published. Throws PosixError when copying, syncing or renaming fails; the
// partial file is removed then.
void publish(const QString& workingFile, const QString& destination);

} // namespace AtomicArtifactWriter
} // namespace veltor
