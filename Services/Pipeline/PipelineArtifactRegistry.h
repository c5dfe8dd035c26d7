#pragma once

#include "Services/Pipeline/PipelineArtifact.h"

#include <QList>

#include <optional>

namespace veltor {

// Where the companion files of an artifact may lie.
namespace PipelineArtifactRegistry {

// The possible index files of `artifact`, most usual first. For a BAM at P:
// P.bai, P with its last extension replaced by "bai", P.BAI, and P with its
// last extension replaced by "BAI". For a CRAM: P.crai, then the replaced
// form; for a compressed VCF: P.tbi, then P.csi. Empty for other kinds.
QList<PipelineArtifact> indexArtifactCandidates(const PipelineArtifact& artifact);

// The index file a tool writes by default (P.bai, P.crai, P.tbi); none for
// kinds without an index.
std::optional<PipelineArtifact> primaryIndexArtifact(const PipelineArtifact& artifact);

} // namespace PipelineArtifactRegistry

} // namespace veltor
