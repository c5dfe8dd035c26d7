#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// How one call of the workflow engine ended; its raw text goes into the
// "workflow.finished" event and to the caller of the run.
enum class WorkflowRunOutcome { rejected, cancelled, failed, success };

template <> struct EnumCases<WorkflowRunOutcome> {
    static constexpr std::array values{
        std::pair{WorkflowRunOutcome::rejected, std::string_view("rejected")},
        std::pair{WorkflowRunOutcome::cancelled, std::string_view("cancelled")},
        std::pair{WorkflowRunOutcome::failed, std::string_view("failed")},
        std::pair{WorkflowRunOutcome::success, std::string_view("success")},
    };
};

} // namespace veltor
