#include "Services/Tools/ToolReadinessProbe.h"

#include "Platform/FileQueries.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"
#include "Services/Core/Logging.h"
#include "Services/Process/ProcessEnvironment.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Tools/T1KRuntimeLayout.h"
#include "Services/Tools/ToolStatus.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace veltor {
namespace {

VELTOR_LOGGING_CATEGORY(lcToolReadiness, "ToolReadiness")

namespace fq = FileQueries;

using Environment = QMap<QString, QString>;

struct ProbeResult {
    QString toolName;
    QString displayName;
    bool passed = false;
    QString detail;
    bool timedOut = false;
};

ProbeResult probe(const ToolWarmupTestCase& testCase, const std::optional<Environment>& environment, double timeout,
                  const CancellationToken& token)
{
    ProbeResult result{testCase.toolName, testCase.displayName, false, QString(), false};
    const auto failed = [&](const QString& detail) {
        result.detail = detail;
        return result;
    };
    if (testCase.preparationFailure)
        return failed(*testCase.preparationFailure);
    if (testCase.command.isEmpty())
        return failed(QStringLiteral("kein Executable"));
    const QString executable = testCase.command.first();
    if (!fq::isExecutableFile(executable))
        return failed(QStringLiteral("Executable fehlt oder ist nicht ausführbar"));
    if (testCase.toolName == u"t1k") {
        const QStringList issues = T1KRuntimeLayout::validationIssues(executable);
        if (!issues.isEmpty())
            return failed(issues.join(QStringLiteral("; ")));
    }
    if (const std::optional<QString> issue = ToolWarmupTestRunner::architectureIssue(executable))
        return failed(*issue);

    ProcessRunner::Options options;
    if (environment)
        options.environment = *environment;
    options.acceptedExitCodes = testCase.acceptedExitCodes;
    options.requiredOutputMarkers = testCase.requiredOutputMarkers;
    options.requiredOutputPattern = testCase.requiredOutputPattern;
    options.acceptsAbortSignal = testCase.acceptsAbortSignal;
    options.timeout = timeout;
    ProcessRunner::Result run;
    try {
        run = ProcessRunner::run(testCase.command, token, options);
    } catch (...) {
        return failed(describeError(std::current_exception()));
    }
    if (token.isCancelled())
        return failed(CancellationError().errorDescription());
    if (run.timedOut) {
        qCWarning(lcToolReadiness).noquote() << "Readiness-Probe Zeitüberschreitung:" << testCase.displayName
                                             << QStringLiteral("(%1 s)").arg(std::llround(timeout));
        result.timedOut = true;
        return failed(ToolReadinessProbe::timeoutDetail(timeout));
    }
    const QString combined = run.combined();
    if (ToolWarmupTestRunner::exitAccepted(run, testCase)
        && ToolWarmupTestRunner::outputSatisfies(combined, testCase)) {
        result.passed = true;
        result.detail = QStringLiteral("ok");
        return result;
    }
    for (const QString& line : combined.split(u'\n'))
        if (!line.trimmed().isEmpty())
            return failed(line);
    return failed(QStringLiteral("Exit %1").arg(run.exitCode));
}

// Probes every case, at most maxConcurrentProbes at a time, and returns the
// results in the order they finished. Once `token` is cancelled no further
// probe starts, the running ones are stopped and their results dropped.
QList<ProbeResult> runAll(const QList<ToolWarmupTestCase>& cases, const std::optional<Environment>& environment,
                          double timeout, const CancellationToken& token)
{
    if (cases.isEmpty())
        return {};
    std::mutex lock;
    qsizetype next = 0;
    QList<ProbeResult> results;
    const auto work = [&] {
        for (;;) {
            qsizetype index = 0;
            {
                std::lock_guard guard(lock);
                if (token.isCancelled() || next >= cases.size())
                    return;
                index = next++;
            }
            ProbeResult result = probe(cases.at(index), environment, timeout, token);
            std::lock_guard guard(lock);
            if (!token.isCancelled())
                results.append(std::move(result));
        }
    };
    const qsizetype workers = std::min<qsizetype>(cases.size(), ToolReadinessProbe::maxConcurrentProbes);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (qsizetype i = 0; i < workers; ++i)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

} // namespace

QString ToolReadinessProbe::timeoutDetail(double seconds)
{
    return QStringLiteral("Zeitüberschreitung nach %1 s (nicht bereit)").arg(std::llround(seconds));
}

ToolReadinessScan ToolReadinessProbe::validate(const ToolPaths& paths, const std::optional<QString>& customPath,
                                               double probeTimeout, const CancellationToken& token)
{
    const QList<ToolWarmupTestCase> cases = ToolWarmupTestRunner::testCases(paths, std::nullopt);
    std::optional<Environment> environment;
    if (customPath)
        environment = ProcessEnvironment::makeProcessEnvironment(*customPath);
    const QList<ProbeResult> results = runAll(cases, environment, probeTimeout, token);

    QSet<QString> readyKeys;
    for (const ProbeResult& result : results)
        if (result.passed)
            readyKeys.insert(result.toolName);
    ToolReadinessScan scan;
    for (const ProbeResult& result : results) {
        if (result.passed)
            continue;
        // A tool is ready only when none of its cases failed.
        readyKeys.remove(result.toolName);
        scan.failures.append(result.displayName + QStringLiteral(": ") + result.detail);
    }
    const QMap<QString, QStringList> runtimeIssues = adapterRuntimeIssues(paths, readyKeys);
    for (auto it = runtimeIssues.cbegin(); it != runtimeIssues.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        readyKeys.remove(it.key());
        scan.failures.append(it.value());
    }
    scan.paths = filteringToReadyTools(paths, readyKeys);
    for (const ProbeResult& result : results)
        if (result.timedOut)
            scan.timedOutTools.append(result.displayName);
    return scan;
}

ToolReadinessScan ToolReadinessProbe::detected(const std::optional<QString>& customPath,
                                               const std::optional<QString>& refLibPath,
                                               const std::function<void()>& onDiscoveryStart,
                                               const std::function<void()>& onLegacyEnumerationEntry,
                                               const CancellationToken& token, const ToolSearchScope& scope)
{
    // The token is the discovery's gate: once cancelled every later lookup
    // answers absent at once.
    const ToolPaths paths = ToolPaths::detected(
        customPath, refLibPath, [token] { return !token.isCancelled(); }, onDiscoveryStart, onLegacyEnumerationEntry,
        scope);
    if (token.isCancelled())
        return {};
    return validate(paths, customPath, defaultProbeTimeout, token);
}

std::optional<QString> ToolReadinessProbe::installationFailure(const QString& toolName, const QString& prefix,
                                                               const CancellationToken& token)
{
    const QString resolvedPrefix = fq::standardized(fq::resolvingSymlinks(prefix));
    const QString unresolved = fq::standardized(prefix);
    const QString parent = fq::parentPath(unresolved);
    const bool isCondaEnvironment =
        fq::lastComponent(parent) == u"envs" && fq::lastComponent(fq::parentPath(parent)) == u"conda";
    const QString detectionFolder = isCondaEnvironment ? unresolved : parent;
    const QString environmentFolder = isCondaEnvironment ? fq::parentPath(fq::parentPath(parent)) : parent;

    const ToolPaths paths = ToolPaths::detected(detectionFolder, std::nullopt);
    if (token.isCancelled())
        return QStringLiteral("CancellationError");

    const QList<ToolWarmupTestCase> cases = ToolWarmupTestRunner::testCases(paths, std::nullopt);
    const auto found = std::find_if(cases.cbegin(), cases.cend(),
                                    [&](const ToolWarmupTestCase& testCase) { return testCase.toolName == toolName; });
    const bool inside = found != cases.cend() && !found->command.isEmpty()
        && fq::isStrictlyBelow(fq::standardized(fq::resolvingSymlinks(found->command.first())), resolvedPrefix);
    if (!inside)
        return toolName + QStringLiteral(": executable missing from install prefix ") + resolvedPrefix;

    Environment environment = ProcessEnvironment::makeProcessEnvironment(environmentFolder);
    if (isCondaEnvironment) {
        environment.insert(QStringLiteral("CONDA_PREFIX"), unresolved);
        environment.insert(QStringLiteral("PATH"),
                           fq::appending(unresolved, QStringLiteral("bin")) + u':'
                               + environment.value(QStringLiteral("PATH")));
        if (fq::isExecutableFile(fq::appending(unresolved, QStringLiteral("lib/jvm/bin/java"))))
            environment.insert(QStringLiteral("JAVA_HOME"), fq::appending(unresolved, QStringLiteral("lib/jvm")));
    }
    const ProbeResult result = probe(*found, environment, defaultProbeTimeout, token);
    if (result.passed && !token.isCancelled())
        return std::nullopt;
    return toolName + QStringLiteral(": ") + result.detail;
}

ToolPaths ToolReadinessProbe::filteringToReadyTools(const ToolPaths& paths, const QSet<QString>& readyKeys)
{
    const auto keep = [&](const std::optional<QString>& path, const char* key) -> std::optional<QString> {
        return readyKeys.contains(QString::fromLatin1(key)) ? path : std::nullopt;
    };
    ToolPaths ready;
    ready.samtools = keep(paths.samtools, "samtools");
    ready.bcftools = keep(paths.bcftools, "bcftools");
    ready.tabix = keep(paths.tabix, "tabix");
    ready.bgzip = keep(paths.bgzip, "bgzip");
    ready.bwa = keep(paths.bwa, "bwa");
    ready.minimap2 = keep(paths.minimap2, "minimap2");
    ready.fastp = keep(paths.fastp, "fastp");
    ready.fastqc = keep(paths.fastqc, "fastqc");
    ready.java = keep(paths.java, "java");
    ready.python3 = keep(paths.python3, "python3");
    // The probe ran the jar when one was found; the launcher then went untested.
    ready.picardBin = paths.picardJar ? std::nullopt : keep(paths.picardBin, "picard");
    ready.picardJar = keep(paths.picardJar, "picard");
    ready.sambamba = std::nullopt; // no warm-up test: never counted ready
    ready.mosdepth = keep(paths.mosdepth, "mosdepth");
    ready.kallisto = keep(paths.kallisto, "kallisto");
    ready.bedtools = keep(paths.bedtools, "bedtools");
    ready.pigz = keep(paths.pigz, "pigz");
    ready.haplogrep3 = keep(paths.haplogrep3, "haplogrep3");
    ready.hlaLa = keep(paths.hlaLa, "hla-la");
    ready.nextflow = keep(paths.nextflow, "nextflow");
    ready.jellyfish = keep(paths.jellyfish, "jellyfish");
    ready.kilda = keep(paths.kilda, "kilda");
    ready.aldy = keep(paths.aldy, "aldy");
    ready.expansionHunter = keep(paths.expansionHunter, "expansionhunter");
    ready.telomereHunter2 = keep(paths.telomereHunter2, "telomerehunter2");
    ready.t1k = keep(paths.t1k, "t1k");
    ready.t1kKirReference = paths.t1kKirReference;
    ready.t1kKirCoordinate = paths.t1kKirCoordinate;
    ready.t1kHlaReference = paths.t1kHlaReference;
    ready.t1kHlaCoordinate = paths.t1kHlaCoordinate;
    ready.kraken2 = keep(paths.kraken2, "kraken2");
    ready.bracken = keep(paths.bracken, "bracken");
    ready.verifyBamID2 = keep(paths.verifyBamID2, "verifybamid2");
    ready.somalier = keep(paths.somalier, "somalier");
    ready.prsice2 = keep(paths.prsice2, "prsice2");
    ready.vep = keep(paths.vep, "vep");
    return ready;
}

} // namespace veltor
