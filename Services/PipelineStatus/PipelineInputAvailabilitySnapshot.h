#pragma once

#include "Services/PipelineStatus/PipelinePathAvailability.h"

namespace veltor {

// Availability of the four run inputs.
struct PipelineInputAvailabilitySnapshot {
    PipelinePathAvailability bam = PipelinePathAvailability::notSelected; // BAM or CRAM
    PipelinePathAvailability fastqR1 = PipelinePathAvailability::notSelected;
    PipelinePathAvailability fastqR2 = PipelinePathAvailability::notSelected;
    PipelinePathAvailability txt = PipelinePathAvailability::notSelected; // microarray raw data

    bool operator==(const PipelineInputAvailabilitySnapshot&) const = default;

    // How many of the four are ready (0 to 4).
    int readyCount() const
    {
        int count = 0;
        for (PipelinePathAvailability availability : {bam, fastqR1, fastqR2, txt})
            count += availability == PipelinePathAvailability::ready ? 1 : 0;
        return count;
    }
};

} // namespace veltor
