#pragma once

#include "Services/Core/EnumCoding.h"

#include <array>
#include <string_view>
#include <utility>

namespace veltor {

// Whether a file a run read or wrote is still there as the run left it.
// Documents built from a manifest never hold `invalid`.
enum class KXRunAvailability { available, missing, stale, foreign, invalid };

template <> struct EnumCases<KXRunAvailability> {
    static constexpr std::array values{
        std::pair{KXRunAvailability::available, std::string_view("available")},
        std::pair{KXRunAvailability::missing, std::string_view("missing")},
        std::pair{KXRunAvailability::stale, std::string_view("stale")},
        std::pair{KXRunAvailability::foreign, std::string_view("foreign")},
        std::pair{KXRunAvailability::invalid, std::string_view("invalid")},
    };
};

} // namespace veltor
