#pragma once

#include "Services/Analysis/SampleQC/SampleIDResolver.h"

#include <QString>

#include <optional>

namespace veltor {

// The identity of one workflow run: its resolved sample identifier, the first
// part of the run's file names and the base of its steps' output names. A
// plain value handed unchanged to every step.
struct PipelineRunIdentity {
    QString sampleID;

    bool operator==(const PipelineRunIdentity&) const = default;

    // The identity whose sample identifier `SampleIDResolver::effective` gives
    // for the same arguments. Never fails.
    static PipelineRunIdentity resolve(const std::optional<QString>& override, const std::optional<QString>& bamPath,
                                       const std::optional<QString>& fastqR1Path, const std::optional<QString>& snpPath,
                                       const QString& fallback)
    {
        return PipelineRunIdentity{SampleIDResolver::effective(override, bamPath, fastqR1Path, snpPath, fallback)};
    }
};

} // namespace veltor
