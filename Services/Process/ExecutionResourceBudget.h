#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// The snapshot of the machine from which a step derives its thread count and
// Java heap. For now it holds only its memory-pressure level type, which the
// memory-pressure monitor reports.
class ExecutionResourceBudget {
public:
    // The system's memory-pressure level, in increasing severity. The raw values
    // are the case names, as written into runtime telemetry.
    enum class MemoryPressure { normal, warning, critical };
};

template <> struct EnumCases<ExecutionResourceBudget::MemoryPressure> {
    static constexpr std::array values{
        std::pair{ExecutionResourceBudget::MemoryPressure::normal, std::string_view("normal")},
        std::pair{ExecutionResourceBudget::MemoryPressure::warning, std::string_view("warning")},
        std::pair{ExecutionResourceBudget::MemoryPressure::critical, std::string_view("critical")},
    };
};

} // namespace veltor
