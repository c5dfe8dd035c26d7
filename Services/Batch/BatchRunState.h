#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// Where one entry of the batch queue stands. "succeeded", "failed" and
// "cancelled" end one run; retrying puts the entry back to "queued".
enum class BatchRunState { queued, running, succeeded, failed, cancelled };

template <> struct EnumCases<BatchRunState> {
    static constexpr std::array values{
        std::pair{BatchRunState::queued, std::string_view("queued")},
        std::pair{BatchRunState::running, std::string_view("running")},
        std::pair{BatchRunState::succeeded, std::string_view("succeeded")},
        std::pair{BatchRunState::failed, std::string_view("failed")},
        std::pair{BatchRunState::cancelled, std::string_view("cancelled")},
    };
};

} // namespace veltor
