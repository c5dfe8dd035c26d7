#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// The state of one step in the run journal. `waiting` and `running` are open;
// the others are terminal and carry a finish time.
enum class PipelineRunJournalStepStatus { waiting, running, completed, cached, cancelled, failed, skipped };

template <> struct EnumCases<PipelineRunJournalStepStatus> {
    static constexpr std::array values{
        std::pair{PipelineRunJournalStepStatus::waiting, std::string_view("waiting")},
        std::pair{PipelineRunJournalStepStatus::running, std::string_view("running")},
        std::pair{PipelineRunJournalStepStatus::completed, std::string_view("completed")},
        std::pair{PipelineRunJournalStepStatus::cached, std::string_view("cached")},
        std::pair{PipelineRunJournalStepStatus::cancelled, std::string_view("cancelled")},
        std::pair{PipelineRunJournalStepStatus::failed, std::string_view("failed")},
        std::pair{PipelineRunJournalStepStatus::skipped, std::string_view("skipped")},
    };
};

constexpr bool isOpen(PipelineRunJournalStepStatus status)
{
    return status == PipelineRunJournalStepStatus::waiting || status == PipelineRunJournalStepStatus::running;
}

} // namespace veltor
