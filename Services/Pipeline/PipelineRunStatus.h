#pragma once

#include "Services/Core/EnumCoding.h"

#include <array>
#include <string_view>
#include <utility>

namespace veltor {

// The outcome of a workflow run as far as it is known when its manifest is
// written; also the status of a shared run document. `planned` is never
// written by a workflow run.
enum class PipelineRunStatus { planned, running, succeeded, failed, cancelled };

template <> struct EnumCases<PipelineRunStatus> {
    static constexpr std::array values{
        std::pair{PipelineRunStatus::planned, std::string_view("planned")},
        std::pair{PipelineRunStatus::running, std::string_view("running")},
        std::pair{PipelineRunStatus::succeeded, std::string_view("succeeded")},
        std::pair{PipelineRunStatus::failed, std::string_view("failed")},
        std::pair{PipelineRunStatus::cancelled, std::string_view("cancelled")},
    };
};

} // namespace veltor
