#pragma once

#include "Services/Core/EnumCoding.h"

#include <array>
#include <string_view>
#include <utility>

namespace veltor {

// The state of a produced file when the library last scanned it. allCases()
// gives the declared order (the library's status filter).
enum class VeltorArtifactStatus { current, stale, foreign, incomplete, invalid, missing, unknown };

template <> struct EnumCases<VeltorArtifactStatus> {
    static constexpr std::array values{
        std::pair{VeltorArtifactStatus::current, std::string_view("current")},
        std::pair{VeltorArtifactStatus::stale, std::string_view("stale")},
        std::pair{VeltorArtifactStatus::foreign, std::string_view("foreign")},
        std::pair{VeltorArtifactStatus::incomplete, std::string_view("incomplete")},
        std::pair{VeltorArtifactStatus::invalid, std::string_view("invalid")},
        std::pair{VeltorArtifactStatus::missing, std::string_view("missing")},
        std::pair{VeltorArtifactStatus::unknown, std::string_view("unknown")},
    };
};

} // namespace veltor
