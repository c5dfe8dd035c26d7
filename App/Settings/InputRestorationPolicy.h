#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// Whether the last input files are reopened at the next launch: offer it (ask),
// do it (restore) or keep nothing (forget). Stored as its raw value under the
// defaults key "inputRestorationPolicy"; a missing or unknown text reads as forget.
enum class InputRestorationPolicy { ask, restore, forget };

template <> struct EnumCases<InputRestorationPolicy> {
    static constexpr std::array values{
        std::pair{InputRestorationPolicy::ask, std::string_view("ask")},
        std::pair{InputRestorationPolicy::restore, std::string_view("restore")},
        std::pair{InputRestorationPolicy::forget, std::string_view("forget")},
    };
};

} // namespace veltor
