#pragma once

#include "Services/Analysis/SampleQC/SequencerInfo.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace veltor {

// Recognises the sequencer from the first read name of a FASTQ file, for the
// choice of duplicate marking and of the minimap2 preset.
namespace SequencerDetector {

// The sequencer of the file's first read (plain or gzip-compressed FASTQ);
// "Unbekannt" of family unknown when the file cannot be read or the name says
// nothing. Blocking and bounded (reads at most the first 4 KiB of text); any thread.
SequencerInfo detect(const QString& fastq);
// The same from a read-name line (with or without its leading '@').
SequencerInfo fromReadName(const QByteArray& line);

// minimap2's preset: "sr" for the short-read families, none for long reads,
// and for an unknown family "sr" only with paired reads.
std::optional<QString> minimap2Preset(const SequencerInfo& sequencer, bool pairedReads);

} // namespace SequencerDetector
} // namespace veltor
