#pragma once

#include "Services/Suite/Foundation/ToolPaths.h"
#include "Services/Tools/ToolReadinessScan.h"
#include "Services/Tools/ToolSearchScope.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veltor {

class CancellationToken;

// Whether the tools that discovery found really run here: every found tool is
// started once with each of its warm-up test cases under a timeout, at most
// four at a time, and only tools whose every case passed (and whose adapter
// runtime is complete) stay in the scan. Static operations, no instances.
//
// The operations block the calling thread (a worker thread) and never throw:
// every failure becomes a line of text. A tool that hangs is stopped with its
// whole process group at the timeout and reported, never waited on forever.
class ToolReadinessProbe {
public:
    ToolReadinessProbe() = delete;

    // The timeout every caller gives a probe.
    static constexpr double defaultProbeTimeout = 20.0;
    // How many probe processes run at the same time at most.
    static constexpr int maxConcurrentProbes = 4;

    // Full discovery (ToolPaths::detected with `onDiscoveryStart` called once
    // first), then validate() with the default timeout. Cancelling `token`
    // makes every later lookup of the discovery give up; cancelled after the
    // discovery, the result is the empty scan and nothing is started.
    static ToolReadinessScan
    detected(const std::optional<QString>& customPath, const std::optional<QString>& refLibPath,
             const std::function<void()>& onDiscoveryStart, const std::function<void()>& onLegacyEnumerationEntry,
             const CancellationToken& token, const ToolSearchScope& scope = ToolSearchScope::process());

    // Probes the tools of `paths`. With a custom tools folder (present, even if
    // empty) the probes get the tool environment built for it, else the
    // runner's default one. `probeTimeout` in seconds.
    static ToolReadinessScan validate(const ToolPaths& paths, const std::optional<QString>& customPath,
                                      double probeTimeout, const CancellationToken& token);

    // Whether the tool `toolName` (a readiness key) installed in the conda
    // prefix `prefix` runs: none when it does, else one line naming the tool
    // and why.
    static std::optional<QString> installationFailure(const QString& toolName, const QString& prefix,
                                                      const CancellationToken& token);

    // "Zeitüberschreitung nach <seconds rounded> s (nicht bereit)".
    static QString timeoutDetail(double seconds);

    // The runtime issues that keep KILDA and HLA*LA from being ready, by
    // readiness key ("kilda", "hla-la"), for those of the two whose path is
    // present (an empty list when nothing is wrong): KILDA's install and the
    // tools its pipeline needs among `readyKeys`; HLA*LA's install and the
    // tools its "paths.ini" names. Reads the file system; any thread.
    static QMap<QString, QStringList> adapterRuntimeIssues(const ToolPaths& paths, const QSet<QString>& readyKeys);

    // `paths` with every tool whose readiness key is not in `readyKeys`
    // removed; sambamba always, the Picard launcher also when a jar was
    // found; the T1K index files unchanged.
    static ToolPaths filteringToReadyTools(const ToolPaths& paths, const QSet<QString>& readyKeys);
};

} // namespace veltor
