// The developer diagnostics of an alignment's set-up (only while the developer
// menu is shown) and the run summary of a successful alignment.
#include "App/Models/AlignmentModel.h"

#include "App/Models/LogModel.h"
#include "Services/Alignment/AlignmentRunSummary.h"

#include <QFileInfo>

namespace veltor {

namespace {
constexpr double gibibyte = 1024.0 * 1024.0 * 1024.0;
// The machine's internal temp volume, whatever temp folder the run uses.
const QString internalTempVolume = QStringLiteral("/var/tmp");
} // namespace

void AlignmentModel::logDeveloperEnvironment(const HardwareInfo& hw, const QString& tempDir, const QString& bwa,
                                             const QString& samtools, const std::optional<ToolPaths>& toolPaths)
{
    if (developerMenuShown()) {
        log(QString());
        log(QStringLiteral("═ DEVELOPER MODE: Hardware & Ressourcen ═"));
        log(QStringLiteral("  CPU: ") + QString::number(hw.pCores) + QStringLiteral(" P-Cores"));
        log(QStringLiteral("  RAM: ") + QString::number(hw.availableRAMBytes >> 30) + QStringLiteral(" GB verfügbar"));
        log(QStringLiteral("  Temp: ") + tempDir);
        log(QStringLiteral("  Temp-Speicher: ") + QString::number(HardwareDetector::freeDiskGB(internalTempVolume))
            + QStringLiteral(" GB verfügbar"));
    }
    if (developerMenuShown()) {
        const QString missing = QStringLiteral("[nicht gefunden]");
        log(QString());
        log(QStringLiteral("═ DEVELOPER MODE: Tool-Pfade ═"));
        log(QStringLiteral("  bwa:      ") + bwa);
        log(QStringLiteral("  samtools: ") + samtools);
        log(QStringLiteral("  minimap2: ") + (toolPaths && toolPaths->minimap2 ? *toolPaths->minimap2 : missing));
        log(QStringLiteral("  picard:   ") + (toolPaths && toolPaths->picardJar ? *toolPaths->picardJar : missing));
    }
}

void AlignmentModel::logDeveloperFileSizes(double r1SizeGB, double r2SizeGB, const QString& refFile)
{
    if (!developerMenuShown())
        return;
    log(QString());
    log(QStringLiteral("═ DEVELOPER MODE: File-Größen ═"));
    log(QStringLiteral("  R1: ") + QString::asprintf("%.1f", r1SizeGB) + QStringLiteral(" GB"));
    if (r2SizeGB > 0)
        log(QStringLiteral("  R2: ") + QString::asprintf("%.1f", r2SizeGB) + QStringLiteral(" GB"));
    const QFileInfo reference(refFile);
    log(QStringLiteral("  Referenzgenom: ") + reference.fileName());
    if (reference.exists())
        log(QStringLiteral("  Referenz-Größe: ") + QString::asprintf("%.1f", double(reference.size()) / gibibyte)
            + QStringLiteral(" GB"));
    log(QStringLiteral("  Geschätzte Reads: ") + QString::number(qint64(m_alignTotalReads / 1'000'000))
        + QStringLiteral("M"));
    log(QStringLiteral("  Geschätzte Batches: ") + QString::number(qint64(m_alignEstimatedBatches)));
}

void AlignmentModel::logDeveloperPipelineConfig(const AlignmentRunPreferences& prefs,
                                                const std::optional<ToolPaths>& toolPaths, int safeThreads,
                                                int sortMemMB)
{
    if (!developerMenuShown())
        return;
    QString trimming = QStringLiteral("deaktiviert");
    if (prefs.fastqTrimEnabled)
        trimming =
            toolPaths && toolPaths->fastp ? QStringLiteral("fastp ✓") : QStringLiteral("fastp (nicht installiert)");
    QString aligner = QStringLiteral("minimap2");
    if (prefs.pipelineAligner != QLatin1String("minimap2"))
        aligner = QStringLiteral("bwa mem")
            + (prefs.bwaMarkSecondary ? QStringLiteral(" -M (secondary)") : QStringLiteral(" (supplementary)"));
    log(QString());
    log(QStringLiteral("═ DEVELOPER MODE: Pipeline-Konfiguration ═"));
    log(QStringLiteral("  Trimming: ") + trimming);
    log(QStringLiteral("  Aligner: ") + aligner);
    log(QStringLiteral("  Fixmate: samtools fixmate -m -u"));
    log(QStringLiteral("  Sort: ") + prefs.pipelineSorter + QStringLiteral(" (maximale Threads)"));
    log(QStringLiteral("  Markdup: ") + prefs.pipelineMarkdup);
    log(QStringLiteral("  Threads: ")
        + (m_alignThreadOverride >= 1 ? QStringLiteral("MANUAL (") : QStringLiteral("AUTO ("))
        + QString::number(safeThreads) + QStringLiteral(")"));
    log(QStringLiteral("  Sort-RAM: ") + QString::number(sortMemMB) + QStringLiteral(" MB"));
}

void AlignmentModel::writeAlignSuccessSummary(const AlignmentRunPreferences& prefs, const QString& r1,
                                              const SequencerInfo& seqInfo, const QString& refFile, int safeThreads,
                                              int sortMemMB, const QString& outBAM,
                                              const std::optional<MarkdupReport>& markdupReportParsed,
                                              const QString& base, const QString& outDir, double totalDuration)
{
    if (!m_log)
        return;
    AlignmentRunSummary::Inputs inputs;
    inputs.prefs = prefs;
    inputs.r1 = r1;
    inputs.r2 = fastqR2();
    inputs.sequencer = seqInfo;
    inputs.reference = refFile;
    inputs.safeThreads = safeThreads;
    inputs.sortMemMB = sortMemMB;
    inputs.outBAM = outBAM;
    inputs.markdup = markdupReportParsed;
    QList<LogModel::RunSummaryEntry> settings;
    for (const auto& [label, value] : AlignmentRunSummary::rows(inputs))
        settings.append(LogModel::RunSummaryEntry(label, value));
    m_log->writeRunSummary(QStringLiteral("FASTQ → BAM (Align)"), base, outDir, settings, QStringLiteral("Erfolg"),
                           totalDuration);
}

} // namespace veltor
