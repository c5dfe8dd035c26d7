#pragma once

#include "Services/Pipeline/PipelineArtifact.h"

#include <QString>

#include <optional>

namespace veltor {

// A tool result copied to its final name.
struct ExternalToolFinalizationResult {
    QString source{}; // the candidate that was used
    QString destination{};
    PipelineArtifact artifact{};
    std::optional<QString> provenanceWarning{}; // why no provenance sidecar was written

    bool operator==(const ExternalToolFinalizationResult&) const = default;
};

} // namespace veltor
