#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// How often an automatic update check runs. Stored by its raw value; an
// unknown text has no case.
enum class UpdateCheckSchedule { off, daily, weekly, monthly };

template <> struct EnumCases<UpdateCheckSchedule> {
    static constexpr std::array values{
        std::pair{UpdateCheckSchedule::off, std::string_view("off")},
        std::pair{UpdateCheckSchedule::daily, std::string_view("daily")},
        std::pair{UpdateCheckSchedule::weekly, std::string_view("weekly")},
        std::pair{UpdateCheckSchedule::monthly, std::string_view("monthly")},
    };
};

} // namespace veltor
