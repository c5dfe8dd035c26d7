#pragma once

#include <QString>

#include <optional>

namespace veltor {

// A progress fraction from one output line of an installer or a long tool: a
// percentage anywhere in the line ("45 %", "12.5%"), capped at 1, or one of the
// phase markers package installers print. No state; thread-safe.
class ProgressParser {
public:
    ProgressParser() = delete;

    static std::optional<double> parse(const QString& line);
};

} // namespace veltor
