#include "App/Models/AlignmentPreflightLog.h"
#include "App/Models/LogModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/References/BWAIndexFreshness.h"

#include <QFileInfo>

namespace veltor {
namespace {

// The fast local disk the alignment prefers for its temporary files.
const QString internalTempPath = QStringLiteral("/var/tmp");
constexpr qint64 recommendedFreeGB = 100;
constexpr std::uint64_t bytesPerGiB = 1ULL << 30;

} // namespace

QStringList alignmentPreflightLines(const AlignmentPreflightFacts& facts)
{
    QStringList lines{QString(), QStringLiteral("── Preflight-Check ──"), QStringLiteral("✅ bwa          ") + facts.bwa,
                      QStringLiteral("✅ samtools     ") + facts.samtools};

    if (!facts.missingIndexSuffixes.isEmpty())
        lines << QStringLiteral("⚠️ Referenz-Index  fehlt: ") + facts.missingIndexSuffixes.join(u' ')
                + QStringLiteral(", wird beim Start erstellt");
    else if (facts.indexCurrent)
        lines << QStringLiteral("✅ Referenz-Index  .amb .ann .bwt .pac .sa vorhanden");
    else
        lines << QStringLiteral("⚠️ Referenz-Index  älter als die FASTA, wird beim Start neu erstellt");

    if (facts.internalFreeGB < recommendedFreeGB) {
        lines << QStringLiteral("⚠️ Interner Speicher  nur %1 GB frei (%2 GB empfohlen)")
                     .arg(facts.internalFreeGB)
                     .arg(recommendedFreeGB)
              << QStringLiteral("   Das gewählte Output-Verzeichnis wird als Temp verwendet (langsamer).");
    } else {
        lines << QStringLiteral("✅ Interner Speicher  %1 GB frei").arg(facts.internalFreeGB);
        if (!facts.tempPathInternal)
            lines << QStringLiteral("   Empfehlung: Temp-Verzeichnis auf %1/ setzen für beste Performance.")
                         .arg(internalTempPath);
    }

    const HardwareInfo& hw = facts.hardware;
    const auto totalGB = static_cast<qulonglong>(hw.physicalRAMBytes / bytesPerGiB);
    const auto availableGB = static_cast<qulonglong>(hw.availableRAMBytes / bytesPerGiB);
    if (hw.availableRAMBytes < HardwareDetector::lowMemoryBytes) {
        lines << QStringLiteral("⚠️ RAM           %1 GB gesamt / %2 GB verfügbar (9 GB empfohlen)")
                     .arg(totalGB)
                     .arg(availableGB)
              << QStringLiteral("⚠️ RAM-Schutz aktiv: bwa und fixmate auf %1 Threads, sort auf konservatives "
                                "Speicherbudget begrenzt")
                     .arg(hw.bwaThreads);
    } else {
        lines << QStringLiteral("✅ RAM           %1 GB gesamt / %2 GB verfügbar").arg(totalGB).arg(availableGB);
    }

    QString parameters = QStringLiteral("ℹ️ Parameter    bwa -t %1, fixmate -@ %2, sort -m %3M")
                             .arg(hw.bwaThreads)
                             .arg(hw.fixmateThreads)
                             .arg(hw.sortMemMB);
    if (hw.sortUnbuffered)
        parameters += QStringLiteral(", sort -u");
    lines << parameters << QString(30, QChar(0x2500));
    return lines;
}

void PipelineModel::performPreflightLogging(const QString& bwa, const QString& samtools, const QString& refFile)
{
    // Nothing to show it to: skip the probing as well.
    if (!m_log)
        return;
    AlignmentPreflightFacts facts;
    facts.bwa = bwa;
    facts.samtools = samtools;
    for (const QString& suffix : BWAIndexFreshness::indexSuffixes())
        if (!QFileInfo::exists(refFile + suffix))
            facts.missingIndexSuffixes << suffix;
    if (facts.missingIndexSuffixes.isEmpty())
        facts.indexCurrent = BWAIndexFreshness::isCurrent(refFile);

    const QString tempPath = m_workspace ? m_workspace->tempDirectory() : QStringLiteral("/tmp");
    facts.internalFreeGB = m_preflightFreeDiskGB(internalTempPath);
    facts.tempPathInternal = m_preflightIsInternalDrive(tempPath);
    facts.hardware = m_preflightDetectHardware(tempPath);

    for (const QString& line : alignmentPreflightLines(facts))
        logInfo(line);
}

void PipelineModel::setPreflightProbes(std::function<qint64(const QString&)> freeDiskGB,
                                       std::function<bool(const QString&)> isInternalDrive,
                                       std::function<HardwareInfo(const QString&)> detect)
{
    m_preflightFreeDiskGB = std::move(freeDiskGB);
    m_preflightIsInternalDrive = std::move(isInternalDrive);
    m_preflightDetectHardware = std::move(detect);
}

namespace LegacyAlignmentRetryGate {

QList<Group> groups(const QUrl&)
{
    return {};
}

bool accepts(const Group&)
{
    return false;
}

QString refusalLogLine()
{
    return QStringLiteral("⏭ Legacy-Resume abgewiesen: fehlende Run-/Input-/Referenz-/Tool-/Parameter-Provenienz");
}

} // namespace LegacyAlignmentRetryGate

} // namespace veltor
