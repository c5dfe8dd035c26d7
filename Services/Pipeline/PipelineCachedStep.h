#pragma once

#include "Services/Pipeline/PipelineArtifact.h"
#include "Services/Pipeline/PipelineCommand.h"
#include "Services/Pipeline/PipelineStepFingerprint.h"

#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// The question put to the step cache: a step's identifier (the key of its
// record), its expected outputs in order, its fingerprint and whether the
// outputs must come with their index files. The store reads only these.
struct PipelineCachedStep {
    QString id{};
    QString displayName{};
    std::optional<PipelineCommand> command{};
    QList<PipelineArtifact> inputs{};
    QList<PipelineArtifact> outputs{};
    PipelineStepFingerprint fingerprint{};
    bool requiresIndexes = false;

    bool operator==(const PipelineCachedStep&) const = default;

    // The output paths, in output order.
    QStringList outputPaths() const;
};

} // namespace veltor
