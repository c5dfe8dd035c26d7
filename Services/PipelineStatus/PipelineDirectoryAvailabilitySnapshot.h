#pragma once

#include "Services/PipelineStatus/PipelinePathAvailability.h"

namespace veltor {

// Availability of the five folders a run uses.
struct PipelineDirectoryAvailabilitySnapshot {
    PipelinePathAvailability referenceLibrary = PipelinePathAvailability::notSelected;
    // Where outputs go: the configured output folder, else the alignment file's folder.
    PipelinePathAvailability effectiveOutput = PipelinePathAvailability::notSelected;
    PipelinePathAvailability configuredOutput = PipelinePathAvailability::notSelected;
    PipelinePathAvailability temporary = PipelinePathAvailability::notSelected;
    PipelinePathAvailability tools = PipelinePathAvailability::notSelected; // the user's own tools folder

    bool operator==(const PipelineDirectoryAvailabilitySnapshot&) const = default;
};

} // namespace veltor
