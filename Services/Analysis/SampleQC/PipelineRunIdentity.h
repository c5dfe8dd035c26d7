#pragma once

#include <QString>

namespace veltor {

// The identity of one workflow run: its resolved sample identifier, the first
// part of the run's file names and the base of its steps' output names. A
// plain value handed unchanged to every step.
struct PipelineRunIdentity {
    QString sampleID;

    bool operator==(const PipelineRunIdentity&) const = default;
};

} // namespace veltor
