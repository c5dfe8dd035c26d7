#pragma once

#include <QStringList>

namespace veltor {

// The other lane files of one sequencing run's FASTQ file.
namespace FASTQLaneSiblings {

// When the file name carries a lane tag "_L" + three digits right before its
// read tag and FASTQ extension (S_L001_R1_001.fastq.gz), the existing files in
// the same folder whose names differ only in the lane (1 to 8), in ascending
// lane order; otherwise an empty list. Reads the file system; never fails.
QStringList otherLanes(const QString& fastqPath);

} // namespace FASTQLaneSiblings

} // namespace veltor
