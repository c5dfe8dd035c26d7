#pragma once

#include <QString>

#include <optional>

namespace veltor {

// One entry of the tool version inventory: the installed version text and
// whether a newer one is offered.
struct ToolVersionInfo {
    QString installed;
    bool updateAvailable = false;
    std::optional<QString> availableVersion;

    bool operator==(const ToolVersionInfo&) const = default;
};

} // namespace veltor
