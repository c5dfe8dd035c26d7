#pragma once

#include "Services/PipelineStatus/PipelinePathAvailability.h"

#include <QString>

#include <optional>

namespace veltor {

// The state of one reference resource a pipeline step may need.
struct PipelineReferenceResourceStatus {
    QString id;
    std::optional<QString> resolvedURL; // where it was found
    PipelinePathAvailability availability = PipelinePathAvailability::missing;
    std::optional<qint64> fileSizeBytes; // none for a folder and when not found

    bool operator==(const PipelineReferenceResourceStatus&) const = default;
    bool isReady() const { return availability == PipelinePathAvailability::ready; }
};

} // namespace veltor
