#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// How one dispatched step ended; its raw text goes into the "step.finished"
// event and the calibration log. A step counts as cancelled until it has
// succeeded or failed.
enum class WorkflowStepOutcome { success, failed, cancelled };

template <> struct EnumCases<WorkflowStepOutcome> {
    static constexpr std::array values{
        std::pair{WorkflowStepOutcome::success, std::string_view("success")},
        std::pair{WorkflowStepOutcome::failed, std::string_view("failed")},
        std::pair{WorkflowStepOutcome::cancelled, std::string_view("cancelled")},
    };
};

} // namespace veltor
