#pragma once

#include "Services/PipelineStatus/PipelineDirectoryAvailabilitySnapshot.h"
#include "Services/PipelineStatus/PipelineInputAvailabilitySnapshot.h"
#include "Services/PipelineStatus/PipelineReferenceAssetSnapshot.h"
#include "Services/PipelineStatus/PipelineReferenceResourcesSnapshot.h"
#include "Services/PipelineStatus/PipelineStatusInput.h"

namespace veltor {

// What the main window shows about the readiness of a run.
struct PipelineStatusSnapshot {
    std::optional<QString> sampleID; // never empty when present
    PipelineStatusInput input;
    PipelineInputAvailabilitySnapshot inputFiles;
    PipelineDirectoryAvailabilitySnapshot directories;
    // The library's evaluated counts; none without a status and a library folder.
    std::optional<PipelineReferenceAssetSnapshot> referenceAssets;
    // Dashboard counts over the pipeline's resources; none without a library folder.
    std::optional<PipelineReferenceAssetSnapshot> allReferenceAssets;
    PipelineReferenceResourcesSnapshot referenceResources;

    bool operator==(const PipelineStatusSnapshot&) const = default;

    static const PipelineStatusSnapshot& empty();
};

} // namespace veltor
