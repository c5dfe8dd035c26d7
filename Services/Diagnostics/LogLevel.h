#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// The level of an activity-log message, in increasing severity. The process
// diagnostic log attaches one to every message it mirrors.
enum class LogLevel { debug, info, warn, error };

template <> struct EnumCases<LogLevel> {
    static constexpr std::array values{
        std::pair{LogLevel::debug, std::string_view("debug")},
        std::pair{LogLevel::info, std::string_view("info")},
        std::pair{LogLevel::warn, std::string_view("warn")},
        std::pair{LogLevel::error, std::string_view("error")},
    };
};

} // namespace veltor
