#pragma once

#include <QString>
#include <QStringList>

namespace veltor {

// Whether the bwa index beside a reference FASTA belongs to that FASTA. Reads
// only file attributes and the completion marker; never fails.
namespace BWAIndexFreshness {

// ".amb", ".ann", ".bwt", ".pac", ".sa", in this order.
const QStringList& indexSuffixes();
// The completion marker's name suffix: ".veltor-bwa-index.json".
QString markerSuffix();

// All five index files exist, are non-empty and not older than the FASTA, and
// the marker records the FASTA's present size and modification time (within a
// millisecond). Without a marker the index counts as current when its sizes are
// plausible (".bwt" at least 3.9 and ".sa" at least 1.9 times ".pac"); an
// unreadable or undecodable marker makes it stale.
bool isCurrent(const QString& reference);

// Some index file or the marker exists, but the index is not current.
bool hasStaleIndex(const QString& reference);

// Removes the marker, then the five index files (a missing one is skipped; a
// folder or other non-file in their place is refused, never recursed into).
// Throws PosixError for the first removal that fails.
void discardIndex(const QString& reference);

// Records the FASTA's present size and modification time beside it
// (`schemaVersion`, `fastaSize`, `fastaModified`), written atomically. Throws
// PosixError when the FASTA cannot be read or the marker cannot be written.
void writeCompletionMarker(const QString& reference);

} // namespace BWAIndexFreshness

} // namespace veltor
