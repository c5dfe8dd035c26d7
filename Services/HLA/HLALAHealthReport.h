#pragma once

#include <QStringList>

namespace veltor {

// What the HLA*LA health check found: one English problem text per issue, in
// check order, and every path it looked at.
struct HLALAHealthReport {
    QStringList issues;
    QStringList checkedPaths;
    bool operator==(const HLALAHealthReport&) const = default;
};

} // namespace veltor
