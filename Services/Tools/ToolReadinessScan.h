#pragma once

#include "Services/Suite/Foundation/ToolPaths.h"

#include <QStringList>

namespace veltor {

// What one readiness scan found: the paths of the tools that answered, the
// reasons of those that did not, and which of them hung.
struct ToolReadinessScan {
    // The scanned paths with every tool that is not ready removed.
    ToolPaths paths;
    // One line per failed test case ("<display name>: <detail>"), followed by
    // the adapter runtime issues.
    QStringList failures;
    // The display names of the test cases stopped by the timeout.
    QStringList timedOutTools;

    bool operator==(const ToolReadinessScan&) const = default;
};

} // namespace veltor
