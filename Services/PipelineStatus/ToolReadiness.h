#pragma once

#include <QString>

namespace veltor {

// One tool as the status groups show it: its executable name, and whether a
// non-empty path for it is known.
struct ToolReadiness {
    QString name;
    bool ready = false;
    bool operator==(const ToolReadiness&) const = default;
};

} // namespace veltor
