#pragma once

#include "Services/Process/ProcessRunner.h"

#include <QString>

namespace veltor {

// The files and checks of the mitochondrial consensus FASTA: the sample's
// mitochondria-only VCF goes in, the consensus sequence comes out, both in the
// output folder. No state; any thread.
namespace MitochondrialConsensus {

// <output folder>/<sample>_chrM.vcf.gz, its ".tbi", and <sample>_chrM.fasta.
QString vcfPath(const QString& outputFolder, const QString& sampleName);
QString vcfIndexPath(const QString& vcfPath);
QString fastaPath(const QString& outputFolder, const QString& sampleName);

// Whether samtools faidx gave one usable region: exit 0, not cancelled, not
// ended by a signal, not timed out, output not cut off; its first non-empty
// line begins with ">" and at least one later line holds more than white
// space. Lines break at LF, CR and the Unicode line and paragraph separators.
bool isUsableFaidxRegionOutput(const ProcessRunner::Result& result);

} // namespace MitochondrialConsensus
} // namespace veltor
