#pragma once

#include "Services/Pipeline/PipelineCommand.h"

namespace veltor {

// Commands that prepare and index a reference FASTA. Builds only.
namespace ReferenceCommandBuilder {

// /usr/bin/gunzip -k <gzip>: decompresses beside the archive and keeps it.
PipelineCommand gunzipKeepCommand(const QString& gzip);
// <samtools> faidx <fasta>: writes the ".fai" index.
PipelineCommand samtoolsFaidxCommand(const QString& samtools, const QString& fasta);
// <samtools> faidx <fasta> <region>: the region's sequence on standard output.
PipelineCommand samtoolsFaidxRegionCommand(const QString& samtools, const QString& fasta, const QString& region);

} // namespace ReferenceCommandBuilder
} // namespace veltor
