// What external tools write: `samtools flagstat` output, progress lines of
// installers and long tools, VerifyBamID2's .selfSM table, HLA*LA console lines,
// its result table (R1_bestguess.txt), its paths.ini and samtools markdup's
// statistics file. The first byte chooses the parser (new parsers are added at
// the end, so corpus inputs keep their meaning); the rest is the tool's text.
#include "fuzz/FuzzTarget.h"

#include "Models/FlagstatData.h"
#include "Services/Alignment/AlignmentFlagstat.h"
#include "Services/Alignment/MarkdupReportParser.h"
#include "Services/Core/Error.h"
#include "Services/HLA/HLALAAdapter.h"
#include "Services/HLA/HLAProgressEstimator.h"
#include "Services/HLA/HLATyping.h"
#include "Services/Pipeline/VerifyBamID2SelfSMParser.h"
#include "Services/Process/ProgressParser.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>

using namespace veltor;

namespace {

void checkFraction(std::optional<double> fraction)
{
    if (fraction && !(*fraction >= 0.0 && *fraction <= 1.0))
        std::abort(); // progress is always a fraction in [0, 1]
}

void hlaResult(QByteArrayView bytes)
{
    // First piece: the result table; second piece (optional): the sample name the user typed.
    const auto parts = fuzz::splitParts(bytes, 2);
    const QString root = QFileInfo(fuzz::writeScratch(QStringLiteral("hla-anchor"), {})).absolutePath();
    HLATypingRequest request;
    request.bam = root + QStringLiteral("/NA12878.bam");
    request.outputDirectory = root + QStringLiteral("/hla-out");
    request.workingDirectory = root + QStringLiteral("/hla-work");
    if (parts.size() > 1)
        request.displaySampleIDOverride = QString::fromUtf8(parts[1]);
    const QString bestguess = HLATypingService::bestguessPath(request);
    QDir().mkpath(QFileInfo(bestguess).absolutePath());
    QDir().mkpath(request.outputDirectory);
    QFile file(bestguess);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(parts[0].data(), parts[0].size());
    file.close();
    try {
        const HLATypingResult result = HLATypingService::finalizeResult(request, QDateTime::fromSecsSinceEpoch(0));
        // Whatever the user typed, the results land directly in the output folder.
        if (QFileInfo(result.bestguessFile).absolutePath() != request.outputDirectory
            || QFileInfo(result.summaryFile).absolutePath() != request.outputDirectory)
            std::abort();
    } catch (const Error& error) {
        (void)error.errorDescription();
    }
}

void markdupReport(QByteArrayView bytes)
{
    const auto report = MarkdupReportParser::parse(bytes);
    if (report) {
        if (report->reads < 0 || report->examined < 0 || report->totalDuplicates < 0 || report->opticalDuplicates < 0)
            std::abort(); // documented: negative counts are refused
        for (const double percent : {report->duplicatePercent(), report->opticalPercent()})
            if (!std::isfinite(percent) || percent < 0.0)
                std::abort();
        if (!report->logSummary().startsWith(QStringLiteral("📊 Markdup: ")))
            std::abort();
        (void)report->summaryValue();
    }
    // The file reader adds nothing of its own to what the bytes say.
    if (MarkdupReportParser::parseFile(fuzz::writeScratch(QStringLiteral("sample.markdup.txt"), bytes)) != report)
        std::abort();
}

} // namespace

VELTOR_FUZZ_TARGET(tool_output)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 8) {
    case 0:
        if (const auto flagstat = FlagstatData::parse(text)) {
            if (flagstat->total < 1)
                std::abort();
            // Documented: no negative count is taken.
            for (const qint64 count : {flagstat->primary, flagstat->secondary, flagstat->supplementary,
                                       flagstat->duplicates, flagstat->mapped, flagstat->properlyPaired})
                if (count < 0)
                    std::abort();
            // The activity log's summary of whatever was parsed.
            if (!AlignmentFlagstat::summaryLine(*flagstat).startsWith(QStringLiteral("📊 Flagstat: ")))
                std::abort();
            for (const double percent :
                 {flagstat->mappedPercent(), flagstat->properlyPairedPercent(), flagstat->duplicatePercent()})
                if (std::isnan(percent))
                    std::abort();
        }
        break;
    case 1: checkFraction(ProgressParser::parse(text)); break;
    case 2: {
        const auto result = VerifyBamID2SelfSMParser::parse(text, QStringLiteral("sample"));
        (void)result.level();
        (void)result.contaminationPercent();
        (void)result.reportWarningDE();
        try {
            (void)VerifyBamID2SelfSMParser::parseFile(fuzz::writeScratch(QStringLiteral("sample.selfSM"), bytes));
        } catch (const Error& error) {
            (void)error.errorDescription();
        }
        break;
    }
    case 3:
        for (const QString& line : text.split(u'\n')) {
            checkFraction(HLAProgressEstimator::prepareGraphStepProgress(line));
            if (const auto milestone = HLAProgressEstimator::typingMilestone(line))
                checkFraction(milestone->fraction);
        }
        break;
    case 4: hlaResult(bytes); break;
    case 5: {
        const QString install = QFileInfo(fuzz::writeScratch(QStringLiteral("hla-anchor"), {})).absolutePath()
            + QStringLiteral("/hla-install");
        QDir().mkpath(install + QStringLiteral("/src"));
        fuzz::writeScratch(QStringLiteral("hla-install/src/paths.ini"), bytes);
        if (const auto entries = HLALAAdapter(install).pathsIniEntries())
            for (auto it = entries->cbegin(); it != entries->cend(); ++it)
                if (it.key().isEmpty() || it.value().isEmpty())
                    std::abort(); // documented: both non-empty
        break;
    }
    case 6:
        for (const QString& line : text.split(u'\n'))
            checkFraction(ProgressParser::parse(line));
        break;
    case 7: markdupReport(bytes); break;
    }
    return 0;
}
