#pragma once

#include "Services/Core/Async.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace veltor {

class CancellationToken;

// The warm-up tests of the tool status area: each found tool is started once
// with harmless arguments (its version or help text), and the exit and output
// decide whether the tool found on this computer really runs.

// One tool's warm-up command with its acceptance rules. Shared by the smoke
// test and the readiness scan.
struct ToolWarmupTestCase {
    // The readiness key ("samtools", "hla-la", ...); two cases may share one.
    QString toolName;
    QString displayName;
    // Element 0: the executable's absolute path.
    QStringList command;
    QSet<qint32> acceptedExitCodes;
    // Must all occur in the output, letter case ignored.
    QStringList requiredOutputMarkers;
    // Must match somewhere in the output.
    std::optional<QString> requiredOutputPattern;
    // When present the case is not run and fails with this text.
    std::optional<QString> preparationFailure;
    // An end by SIGABRT counts as normal when its number is accepted.
    bool acceptsAbortSignal = false;

    bool operator==(const ToolWarmupTestCase&) const = default;
};

// How one warm-up test went.
struct ToolWarmupTestResult {
    QUuid id; // new for every result
    QString toolName;
    QString displayName;
    bool passed = false;
    std::optional<QString> versionString;
    std::optional<QString> errorMessage;
    qint64 durationMs = 0;

    bool operator==(const ToolWarmupTestResult&) const = default;
};

// Runs the warm-up tests of all found tools one after the other, each through
// the process runner with a 30-second limit, and publishes one result per case
// as it arrives. Lives on the GUI thread; the tests run on a worker thread.
// Destroying the runner cancels a run and waits for it.
//
// The static operations keep no state and may be called from any thread; the
// readiness probe runs the same cases with runs of its own.
class ToolWarmupTestRunner : public QObject {
    Q_OBJECT

public:
    static constexpr double timeoutSeconds = 30.0;

    explicit ToolWarmupTestRunner(ToolPaths toolPaths = {}, std::optional<QString> haplogrep3Path = std::nullopt,
                                  QObject* parent = nullptr);
    ~ToolWarmupTestRunner() override;

    const QList<ToolWarmupTestResult>& results() const { return m_results; }
    bool isRunning() const { return m_isRunning; }
    std::optional<QDateTime> lastRunDate() const { return m_lastRunDate; }
    const ToolPaths& toolPaths() const { return m_toolPaths; }
    const std::optional<QString>& haplogrep3Path() const { return m_haplogrep3Path; }

    void updateToolPaths(const ToolPaths& toolPaths, const std::optional<QString>& haplogrep3Path);

    // Detects the tools (custom tools folder, reference library) on a worker
    // thread, stores them with their Haplogrep 3 path and runs all tests.
    // `scope`: where detection looks (tests pass their own).
    void runSmokeTest(const std::optional<QString>& customPath, const std::optional<QString>& refLibPath,
                      const ToolSearchScope& scope = ToolSearchScope::process());
    // Runs all tests for the stored paths; does nothing while a run is going.
    // finished() follows when the run is over.
    void runSmokeTest();

    // One case per tool found, in the catalogue's fixed order.
    static QList<ToolWarmupTestCase> testCases(const ToolPaths& toolPaths,
                                               const std::optional<QString>& haplogrep3Path);
    // The run ended in a way the case accepts: output not cut, exit code
    // accepted, and no signal but SIGABRT where the case allows it.
    static bool exitAccepted(const ProcessRunner::Result& result, const ToolWarmupTestCase& testCase);
    // The combined output is not blank and satisfies the case (the htslib
    // version line for samtools, bcftools, tabix and bgzip; else markers and pattern).
    static bool outputSatisfies(const QString& output, const ToolWarmupTestCase& testCase);
    // The failure text for an executable built for another processor, else none.
    static std::optional<QString> architectureIssue(const QString& executable);

    struct SingleTestOutcome {
        bool passed = false;
        std::optional<QString> versionString;
        std::optional<QString> errorMessage;
    };
    // Runs one case through the process runner (blocking; a worker thread).
    // Never throws: a runner error, cancellation included, is the failure text.
    static SingleTestOutcome testSingleTool(const ToolWarmupTestCase& testCase, const CancellationToken& token,
                                            double timeout = timeoutSeconds);

signals:
    void resultsChanged();
    void isRunningChanged();
    void lastRunDateChanged();
    void toolPathsChanged();
    // A run (started by either runSmokeTest) is over.
    void finished();

private:
    void appendResult(const ToolWarmupTestResult& result);
    void finishRun();

    QList<ToolWarmupTestResult> m_results;
    bool m_isRunning = false;
    std::optional<QDateTime> m_lastRunDate;
    ToolPaths m_toolPaths;
    std::optional<QString> m_haplogrep3Path;
    BackgroundTask m_detection;
    BackgroundTask m_run;
};

} // namespace veltor
