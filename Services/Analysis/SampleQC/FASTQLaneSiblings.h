#pragma once

#include <QStringList>

namespace veltor {

// The other lane files of one sequencing run's FASTQ file.
namespace FASTQLaneSiblings {

// When the file name carries a lane tag "_L" + three digits right before its
// read tag and FASTQ extension (S_L001_R1_001.fastq.gz), the existing files in
// the same folder whose names differ only in the lane (1 to 8), in ascending
// lane order; otherwise an empty list. Lane 000 excludes no candidate, and a
// lane above 8 still finds its siblings among 1 to 8. Reads the file system
// (links followed); never fails; callable from any thread.
QStringList otherLanes(const QString& fastqPath);

} // namespace FASTQLaneSiblings

} // namespace veltor
