#pragma once

#include "Services/Suite/Foundation/ToolPaths.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace veltor {

// Whether the tools that discovery found really run here. Static operations,
// no instances.
class ToolReadinessProbe {
public:
    ToolReadinessProbe() = delete;

    // The runtime issues that keep KILDA and HLA*LA from being ready, by
    // readiness key ("kilda", "hla-la"), for those of the two whose path is
    // present (an empty list when nothing is wrong): KILDA's install and the
    // tools its pipeline needs among `readyKeys`; HLA*LA's install and the
    // tools its "paths.ini" names. Reads the file system; any thread.
    static QMap<QString, QStringList> adapterRuntimeIssues(const ToolPaths& paths, const QSet<QString>& readyKeys);
};

} // namespace veltor
