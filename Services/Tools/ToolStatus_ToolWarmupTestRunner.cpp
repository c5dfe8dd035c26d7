#include "Services/Tools/ToolStatus.h"

#include "Platform/FileQueries.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"
#include "Services/QualityControl/SomalierManagedTool.h"
#include "Services/SystemInterfaces/ExternalToolRuntime.h"
#include "Services/SystemInterfaces/Haplogrep3Runtime.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <cmath>
#include <csignal>

namespace veltor {
namespace {

namespace fq = FileQueries;

const QString missingExecutable = QStringLiteral("Executable fehlt oder ist nicht ausführbar");

// The four htslib programs are judged by their version line alone.
bool isHtslibTool(const QString& key)
{
    return key == u"samtools" || key == u"bcftools" || key == u"tabix" || key == u"bgzip";
}

struct Row {
    const char* toolName;
    const char* displayName;
    std::optional<QString> ToolPaths::*field;
    QStringList arguments;
    QSet<qint32> accepted;
    QStringList markers;
    const char* pattern;
};

ToolWarmupTestCase plainCase(const Row& row, const QString& executable)
{
    ToolWarmupTestCase testCase;
    testCase.toolName = QString::fromLatin1(row.toolName);
    testCase.displayName = QString::fromUtf8(row.displayName);
    testCase.command = QStringList{executable} + row.arguments;
    testCase.acceptedExitCodes = row.accepted;
    testCase.requiredOutputMarkers = row.markers;
    if (row.pattern)
        testCase.requiredOutputPattern = QString::fromLatin1(row.pattern);
    return testCase;
}

QStringList args(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* item : list)
        result.append(QString::fromLatin1(item));
    return result;
}

QString firstNonEmptyLine(const QString& text)
{
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QString();
}

} // namespace

ToolWarmupTestRunner::ToolWarmupTestRunner(ToolPaths toolPaths, std::optional<QString> haplogrep3Path, QObject* parent)
    : QObject(parent), m_toolPaths(std::move(toolPaths)), m_haplogrep3Path(std::move(haplogrep3Path))
{}

ToolWarmupTestRunner::~ToolWarmupTestRunner()
{
    m_detection.cancelAndWait();
    m_run.cancelAndWait();
}

void ToolWarmupTestRunner::updateToolPaths(const ToolPaths& toolPaths, const std::optional<QString>& haplogrep3Path)
{
    if (m_toolPaths == toolPaths && m_haplogrep3Path == haplogrep3Path)
        return;
    m_toolPaths = toolPaths;
    m_haplogrep3Path = haplogrep3Path;
    emit toolPathsChanged();
}

void ToolWarmupTestRunner::runSmokeTest(const std::optional<QString>& customPath,
                                        const std::optional<QString>& refLibPath, const ToolSearchScope& scope)
{
    m_detection.start(
        this,
        [customPath, refLibPath, scope](const CancellationToken& token) {
            return ToolPaths::detected(
                customPath, refLibPath, [token] { return !token.isCancelled(); }, {}, {}, scope);
        },
        [this](Outcome<ToolPaths> outcome) {
            if (!outcome.ok())
                return;
            const ToolPaths& paths = outcome.value();
            updateToolPaths(paths, paths.haplogrep3);
            runSmokeTest();
        });
}

void ToolWarmupTestRunner::runSmokeTest()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    emit isRunningChanged();
    if (!m_results.isEmpty()) {
        m_results.clear();
        emit resultsChanged();
    }
    const QList<ToolWarmupTestCase> cases = testCases(m_toolPaths, m_haplogrep3Path);
    if (cases.isEmpty()) {
        finishRun();
        return;
    }
    m_run.start(
        this,
        [this, cases](const CancellationToken& token) {
            // One after the other: each result reaches the GUI thread as soon
            // as its test is over.
            for (const ToolWarmupTestCase& testCase : cases) {
                if (token.isCancelled())
                    return;
                QElapsedTimer clock;
                clock.start();
                const SingleTestOutcome outcome = testSingleTool(testCase, token);
                const ToolWarmupTestResult result{QUuid::createUuid(), testCase.toolName,     testCase.displayName,
                                                  outcome.passed,      outcome.versionString, outcome.errorMessage,
                                                  clock.elapsed()};
                QMetaObject::invokeMethod(
                    this, [this, result] { appendResult(result); }, Qt::QueuedConnection);
            }
        },
        [this](Outcome<void>) { finishRun(); });
}

void ToolWarmupTestRunner::appendResult(const ToolWarmupTestResult& result)
{
    m_results.append(result);
    emit resultsChanged();
}

void ToolWarmupTestRunner::finishRun()
{
    m_lastRunDate = QDateTime::currentDateTimeUtc();
    emit lastRunDateChanged();
    m_isRunning = false;
    emit isRunningChanged();
    emit finished();
}

QList<ToolWarmupTestCase> ToolWarmupTestRunner::testCases(const ToolPaths& paths,
                                                          const std::optional<QString>& haplogrep3Path)
{
    using P = ToolPaths;
    const QSet<qint32> zero{0};
    const std::vector<Row> leading = {
        {"samtools", "samtools", &P::samtools, args({"--version"}), zero, {}, nullptr},
        {"bcftools", "bcftools", &P::bcftools, args({"--version"}), zero, {}, nullptr},
        {"tabix", "tabix", &P::tabix, args({"--version"}), zero, {}, nullptr},
        {"bgzip", "bgzip", &P::bgzip, args({"--version"}), zero, {}, nullptr},
        {"bwa", "bwa", &P::bwa, {}, {0, 1}, args({"Program: bwa", "Version:"}), nullptr},
        {"minimap2",
         "minimap2",
         &P::minimap2,
         args({"--version"}),
         zero,
         {},
         R"((?m)^[0-9]+(?:\.[0-9]+)+(?:-r[0-9]+)?\s*$)"},
        {"fastp", "fastp", &P::fastp, args({"--version"}), zero, {}, R"((?m)^fastp [0-9]+(?:\.[0-9]+)+\s*$)"},
        {"fastqc", "FastQC", &P::fastqc, args({"--version"}), zero, {}, R"((?m)^FastQC v[0-9]+(?:\.[0-9]+){1,2}\s*$)"},
        {"java",
         "Java",
         &P::java,
         args({"-version"}),
         zero,
         {},
         R"((?m)^(?:openjdk|java) version \"[0-9]+(?:\.[0-9]+)+\")"},
        {"python3",
         "Python 3",
         &P::python3,
         args({"--version"}),
         zero,
         {},
         R"((?m)^Python 3\.[0-9]+(?:\.[0-9]+)?\s*$)"},
    };
    const std::vector<Row> afterPicard = {
        {"mosdepth",
         "mosdepth",
         &P::mosdepth,
         args({"--version"}),
         zero,
         {},
         R"((?m)^mosdepth [0-9]+(?:\.[0-9]+){1,2}\s*$)"},
        {"kallisto",
         "kallisto",
         &P::kallisto,
         args({"version"}),
         zero,
         {},
         R"((?m)^kallisto, version [0-9]+(?:\.[0-9]+)+\s*$)"},
        {"bedtools",
         "bedtools",
         &P::bedtools,
         args({"--version"}),
         zero,
         {},
         R"((?m)^bedtools v[0-9]+(?:\.[0-9]+)+\s*$)"},
        {"pigz", "pigz", &P::pigz, args({"--version"}), zero, {}, R"((?m)^pigz [0-9]+(?:\.[0-9]+)+\s*$)"},
    };
    const std::vector<Row> trailing = {
        {"nextflow",
         "Nextflow",
         &P::nextflow,
         args({"-version"}),
         zero,
         {},
         R"((?im)^\s*(?:nextflow\s+[0-9]+(?:\.[0-9]+){1,2}|version\s+[0-9]+(?:\.[0-9]+){1,2}\s+build\s+[0-9]+)\s*$)"},
        {"jellyfish",
         "jellyfish",
         &P::jellyfish,
         args({"--version"}),
         zero,
         {},
         R"((?m)^jellyfish [0-9]+(?:\.[0-9]+)+\s*$)"},
        {"kilda", "KILDA", &P::kilda, args({"--help"}), {0, 1, 2}, {}, R"((?m)^Usage: KILDA\b)"},
        {"aldy", "Aldy 4", &P::aldy, args({"-h"}), zero, {}, R"((?m)^usage: aldy\b)"},
        {"expansionhunter",
         "ExpansionHunter",
         &P::expansionHunter,
         args({"--version"}),
         zero,
         {},
         R"(Starting ExpansionHunter v[0-9]+(?:\.[0-9]+)+)"},
        {"telomerehunter2",
         "TelomereHunter2",
         &P::telomereHunter2,
         args({"--help"}),
         {0, 2},
         args({"usage"}),
         R"((?m)^[ \t]*TelomereHunter2 Copyright [0-9]{4}\b)"},
        {"t1k", "T1K", &P::t1k, {}, {0, 255}, args({"T1K v", "usage:"}), nullptr},
        {"kraken2",
         "Kraken2",
         &P::kraken2,
         args({"--version"}),
         zero,
         {},
         R"((?m)^Kraken version [0-9]+(?:\.[0-9]+)+\s*$)"},
        {"bracken", "Bracken", &P::bracken, args({"-v"}), zero, {}, R"((?m)^Bracken v[0-9]+(?:\.[0-9]+){1,2}\s*$)"},
        {"verifybamid2",
         "VerifyBamID2",
         &P::verifyBamID2,
         args({"--help"}),
         {0, 1, 2},
         args({"VerifyBamID2:", "--BamFile", "--Reference", "--Output"}),
         nullptr},
        {"vep", "Ensembl VEP", &P::vep, args({"--help"}), zero,
         args({"ENSEMBL VARIANT EFFECT PREDICTOR", "ensembl-vep", "116.2"}), nullptr},
        {"somalier",
         "Somalier",
         &P::somalier,
         {},
         zero,
         args({"somalier version:"}),
         R"((?im)^somalier version:[ \t]*([0-9]+(?:\.[0-9]+)+(?:[-+][A-Za-z0-9._-]+)?)[ \t]*$)"},
        {"prsice2",
         "PRSice-2",
         &P::prsice2,
         args({"--version"}),
         zero,
         {},
         R"((?m)^[0-9]+(?:\.[0-9]+)+ \([0-9]{4}-[0-9]{2}-[0-9]{2}\)[ \t]*$)"},
    };

    QList<ToolWarmupTestCase> cases;
    const auto addRows = [&](const std::vector<Row>& rows) {
        for (const Row& row : rows)
            if (const std::optional<QString>& path = paths.*row.field)
                cases.append(plainCase(row, *path));
    };

    addRows(leading);

    // Picard: the jar through Java when both were found, else the launcher.
    std::optional<QStringList> picard;
    if (paths.java && paths.picardJar)
        picard =
            QStringList{*paths.java, QStringLiteral("-jar"), *paths.picardJar} + args({"MarkDuplicates", "--version"});
    else if (paths.picardBin)
        picard = QStringList{*paths.picardBin} + args({"MarkDuplicates", "--version"});
    if (picard)
        cases.append(
            {QStringLiteral("picard"),
             QStringLiteral("Picard"),
             *picard,
             {0, 1},
             {},
             QStringLiteral(R"((?im)^(?:Version:\s*)?[0-9]+\.[0-9]+(?:\.[0-9]+)?(?:[-+][A-Za-z0-9._-]+)?[ \t]*$)"),
             std::nullopt,
             false});

    addRows(afterPicard);

    const std::optional<QString> haplogrep3 = haplogrep3Path ? haplogrep3Path : paths.haplogrep3;
    if (haplogrep3) {
        ToolWarmupTestCase testCase{QStringLiteral("haplogrep3"),
                                    QStringLiteral("Haplogrep 3"),
                                    {},
                                    {0, 2},
                                    {},
                                    QStringLiteral(R"((?m)^Haplogrep 3 [0-9]+(?:\.[0-9]+)+\s*$)"),
                                    std::nullopt,
                                    false};
        try {
            testCase.command = Haplogrep3Runtime::command(*haplogrep3, paths.java, 1, {});
        } catch (...) {
            testCase.acceptedExitCodes = {0};
            testCase.requiredOutputPattern.reset();
            testCase.preparationFailure = describeError(std::current_exception());
        }
        cases.append(testCase);
    }

    if (paths.hlaLa) {
        const QString folder = fq::parentPath(*paths.hlaLa);
        const QString root = fq::lastComponent(folder) == u"bin" ? fq::parentPath(folder) : folder;
        cases.append({QStringLiteral("hla-la"),
                      QStringLiteral("HLA*LA"),
                      {QStringLiteral("/usr/bin/perl"), QStringLiteral("-c"),
                       fq::appending(root, QStringLiteral("src/HLA-LA.pl"))},
                      {0},
                      args({"syntax OK"}),
                      std::nullopt,
                      std::nullopt,
                      false});
        cases.append({QStringLiteral("hla-la"),
                      QStringLiteral("HLA*LA Binary"),
                      {fq::appending(root, QStringLiteral("bin/HLA-LA"))},
                      {0, 1, 6},
                      args({"Missing --action parameter"}),
                      std::nullopt,
                      std::nullopt,
                      true});
    }

    addRows(trailing);
    return cases;
}

bool ToolWarmupTestRunner::exitAccepted(const ProcessRunner::Result& result, const ToolWarmupTestCase& testCase)
{
    if (result.outputTruncated)
        return false;
    if (!testCase.acceptedExitCodes.contains(result.exitCode))
        return false;
    if (!result.terminatedBySignal)
        return true;
    return testCase.acceptsAbortSignal && result.exitCode == SIGABRT;
}

bool ToolWarmupTestRunner::outputSatisfies(const QString& output, const ToolWarmupTestCase& testCase)
{
    if (output.trimmed().isEmpty())
        return false;
    if (isHtslibTool(testCase.toolName)) {
        const QRegularExpression versionLine(
            QStringLiteral("(?m)^") + QRegularExpression::escape(testCase.toolName)
            + QStringLiteral(R"((?: \(htslib\))? [0-9]+(?:\.[0-9]+)+(?:[-+][0-9A-Za-z.-]+)?\s*$)"));
        return versionLine.match(output).hasMatch();
    }
    const QString lowered = output.toLower();
    for (const QString& marker : testCase.requiredOutputMarkers)
        if (!lowered.contains(marker.toLower()))
            return false;
    if (!testCase.requiredOutputPattern)
        return true;
    const QRegularExpression pattern(*testCase.requiredOutputPattern);
    return pattern.isValid() && pattern.match(output).hasMatch();
}

std::optional<QString> ToolWarmupTestRunner::architectureIssue(const QString& executable)
{
    if (ExternalToolRuntime::isHostNativeExecutionChain(executable))
        return std::nullopt;
    return QStringLiteral("Binary für eine andere Prozessorarchitektur wird auf diesem System nicht unterstützt");
}

ToolWarmupTestRunner::SingleTestOutcome
ToolWarmupTestRunner::testSingleTool(const ToolWarmupTestCase& testCase, const CancellationToken& token, double timeout)
{
    if (testCase.preparationFailure)
        return {false, std::nullopt, testCase.preparationFailure};
    if (testCase.command.isEmpty() || !fq::isExecutableFile(testCase.command.first()))
        return {false, std::nullopt, missingExecutable};
    if (std::optional<QString> issue = architectureIssue(testCase.command.first()))
        return {false, std::nullopt, issue};

    ProcessRunner::Options options;
    options.acceptedExitCodes = testCase.acceptedExitCodes;
    options.requiredOutputMarkers = testCase.requiredOutputMarkers;
    options.requiredOutputPattern = testCase.requiredOutputPattern;
    options.acceptsAbortSignal = testCase.acceptsAbortSignal;
    options.timeout = timeout;
    ProcessRunner::Result result;
    try {
        result = ProcessRunner::run(testCase.command, token, options);
    } catch (...) {
        return {false, std::nullopt, describeError(std::current_exception())};
    }
    if (result.timedOut)
        return {false, std::nullopt,
                QStringLiteral("Zeitüberschreitung nach %1 s (%2 nicht bereit)")
                    .arg(std::llround(timeout))
                    .arg(testCase.displayName)};

    const bool passed = exitAccepted(result, testCase) && outputSatisfies(result.combined(), testCase);
    std::optional<QString> version;
    if (testCase.toolName == u"somalier") {
        version = SomalierManagedTool::version(result);
    } else {
        const QString line = firstNonEmptyLine(result.stdoutText.isEmpty() ? result.stderrText : result.stdoutText);
        if (!line.isEmpty())
            version = line.size() > 80 ? line.left(80) + QStringLiteral("...") : line;
    }
    if (passed)
        return {true, version, std::nullopt};
    const QString combined = result.combined();
    return {false, std::nullopt,
            combined.isEmpty() ? QStringLiteral("Exit %1").arg(result.exitCode) : combined.section(u'\n', 0, 0)};
}

} // namespace veltor

#include "moc_ToolStatus.cpp"
