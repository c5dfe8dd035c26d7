// The alignment model's run state and the throughput monitoring of the
// aligner's batches.
#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Core/Localization.h"

#include <algorithm>
#include <cmath>

namespace veltor {

AlignmentModel::~AlignmentModel()
{
    m_lifetime.cancel();
}

void AlignmentModel::setToolsModel(ToolsModel* tools)
{
    m_tools = tools;
}

void AlignmentModel::setPipelineModel(PipelineModel* pipeline)
{
    m_pipeline = pipeline;
}

void AlignmentModel::log(const QString& line) const
{
    if (m_log)
        m_log->log(line, LogLevel::info, false, true);
}

void AlignmentModel::setError(const QString& message) const
{
    if (m_appModel)
        m_appModel->setLastError(message);
}

bool AlignmentModel::developerMenuShown() const
{
    return (m_tools && m_tools->showDeveloperMenu()) || (m_developerMenu && m_developerMenu());
}

void AlignmentModel::setTestReferenceOverride(const std::optional<QString>& value)
{
    if (m_testReferenceOverride == value)
        return;
    m_testReferenceOverride = value;
    emit testReferenceOverrideChanged();
}

void AlignmentModel::setFastqTrimFiles(const std::optional<QString>& r1, const std::optional<QString>& r2)
{
    if (m_fastqTrimR1 == r1 && m_fastqTrimR2 == r2)
        return;
    m_fastqTrimR1 = r1;
    m_fastqTrimR2 = r2;
    emit fastqTrimFilesChanged();
}

void AlignmentModel::setAlignETA(const QString& value)
{
    if (m_alignETA == value)
        return;
    m_alignETA = value;
    emit alignETAChanged();
}

void AlignmentModel::setSpeed(int level, const QString& warning)
{
    if (m_alignSpeedLevel == level && m_alignSpeedWarning == warning)
        return;
    m_alignSpeedLevel = level;
    m_alignSpeedWarning = warning;
    emit alignSpeedChanged();
}

void AlignmentModel::setAlignEstimatedBatches(double value)
{
    if (m_alignEstimatedBatches == value)
        return;
    m_alignEstimatedBatches = value;
    emit alignEstimateChanged();
}

void AlignmentModel::setAlignTotalReads(double value)
{
    if (m_alignTotalReads == value)
        return;
    m_alignTotalReads = value;
    emit alignEstimateChanged();
}

void AlignmentModel::resetAlignMonitoring()
{
    setAlignPhaseLabel(QString());
    setAlignETA(QString());
    if (m_operation)
        m_operation->updateETAText(std::nullopt);
    const bool statisticsChange = !m_alignBatchTimes.isEmpty() || m_alignCurrentBatchSec != 0 || m_alignAvgBatchSec != 0
        || !m_alignBaselineTimes.isEmpty() || m_alignCpuRealRatio != 0 || m_alignDoneBatches != 0
        || !m_alignAllBatchReads.isEmpty();
    m_alignBatchTimes.clear();
    m_alignCurrentBatchSec = 0;
    m_alignAvgBatchSec = 0;
    m_alignBaselineTimes.clear();
    m_alignCpuRealRatio = 0;
    setSpeed(0, QString());
    setAlignInsertSizeBP(0);
    setAlignPipelineStartTime(std::nullopt);
    const bool estimateChange = m_alignEstimatedBatches != 0
        || m_alignReadsPerBatch != AlignmentThroughput::defaultReadsPerBatch || m_alignTotalReads != 0;
    m_alignEstimatedBatches = 0;
    m_alignDoneBatches = 0;
    m_alignReadsPerBatch = AlignmentThroughput::defaultReadsPerBatch;
    m_alignAllBatchReads.clear();
    m_alignTotalReads = 0;
    setAlignIOError(false);
    if (statisticsChange)
        emit alignBatchStatisticsChanged();
    if (estimateChange)
        emit alignEstimateChanged();
}

qint64 AlignmentModel::medianReadsPerBatch() const
{
    return AlignmentThroughput::medianReads(m_alignAllBatchReads, m_alignReadsPerBatch);
}

void AlignmentModel::processBatchTime(double batchSec, double cpuSec, qint64 reads, bool alertSoundEnabled)
{
    m_alignCurrentBatchSec = batchSec;
    m_alignCpuRealRatio = cpuSec > 0 ? cpuSec / std::max(batchSec, 0.001) : 0;
    const qint64 readsPerBatchBefore = m_alignReadsPerBatch;
    if (reads >= 1) {
        m_alignAllBatchReads.append(reads);
        m_alignReadsPerBatch = medianReadsPerBatch();
    }
    m_alignBatchTimes.append(batchSec);
    while (m_alignBatchTimes.size() > AlignmentThroughput::batchWindow)
        m_alignBatchTimes.removeFirst();
    m_alignDoneBatches += 1;

    if (developerMenuShown() && m_log) {
        const QString mark = m_alignCpuRealRatio < 1.9 ? QStringLiteral("✓") : QStringLiteral("⚠️");
        log(QStringLiteral("[BATCH ") + QString::number(m_alignDoneBatches) + QStringLiteral("] ")
            + QString::number(reads) + QStringLiteral(" reads | CPU: ") + QString::number(qint64(cpuSec))
            + QStringLiteral("s | Real: ") + QString::number(qint64(batchSec)) + QStringLiteral("s | CPU/Real: ")
            + QString::asprintf("%.2fx", m_alignCpuRealRatio) + QStringLiteral(" ") + mark);
    }

    const double estimatedBefore = m_alignEstimatedBatches;
    if (m_alignTotalReads > 0 && m_alignReadsPerBatch > 0)
        m_alignEstimatedBatches =
            std::max(double(m_alignDoneBatches + 1), m_alignTotalReads / static_cast<double>(m_alignReadsPerBatch));
    m_alignAvgBatchSec = AlignmentThroughput::mean(m_alignBatchTimes);
    if (m_alignBaselineTimes.size() < AlignmentThroughput::baselineBatches)
        m_alignBaselineTimes.append(batchSec);
    emit alignBatchStatisticsChanged();
    if (estimatedBefore != m_alignEstimatedBatches || readsPerBatchBefore != m_alignReadsPerBatch)
        emit alignEstimateChanged();

    if (m_alignBaselineTimes.size() == AlignmentThroughput::baselineBatches
        && m_alignBatchTimes.size() >= AlignmentThroughput::baselineBatches) {
        const double baseline = AlignmentThroughput::mean(m_alignBaselineTimes);
        const int level = AlignmentThroughput::speedLevel(m_alignAvgBatchSec, baseline);
        if (level == 2) {
            if (m_alignSpeedLevel < 2 && alertSoundEnabled && m_alertSound)
                m_alertSound();
            setSpeed(2,
                     QString::asprintf("🔴 Prozess verlangsamt (%.0fs/Batch, normal: %.0fs). "
                                       "Temp-Verzeichnis auf interne SSD empfohlen.",
                                       m_alignAvgBatchSec, baseline));
        } else if (level == 1) {
            setSpeed(1,
                     QString::asprintf("⚠️ Prozess verlangsamt (%.0fs/Batch, normal: %.0fs). "
                                       "Temp-Verzeichnis auf interne SSD empfohlen.",
                                       m_alignAvgBatchSec, baseline));
        } else {
            setSpeed(0, QString());
        }
    }

    double t = 0;
    if (m_alignTotalReads > 0) {
        const double processed = double(m_alignDoneBatches) * double(m_alignReadsPerBatch);
        t = std::min(processed / m_alignTotalReads, 1.0);
        setAlignProgress(AlignmentThroughput::stretchProgress(t));
        if (m_operation) {
            m_operation->advanceStep(3,
                                     QStringLiteral("Alignment · ") + formatFastpReads(qint64(processed))
                                         + QStringLiteral(" verarbeitet"));
            m_operation->updateStepRangeProgress(3, 6, t);
        }
    } else if (m_alignEstimatedBatches > 0) {
        t = std::min(double(m_alignDoneBatches) / m_alignEstimatedBatches, 1.0);
        setAlignProgress(AlignmentThroughput::stretchProgress(t));
        if (m_operation)
            m_operation->updateStepRangeProgress(3, 6, t);
    } else {
        updateETA();
        return;
    }
    setAlignPhaseLabel(l10n(QStringLiteral("pipeline.align.step3WithPct"), int(std::clamp(t * 100.0, 0.0, 100.0))));
    if (m_operation)
        m_operation->setCurrentTask(m_alignPhaseLabel);
    updateETA();
}

void AlignmentModel::updateETA()
{
    if (!(m_alignAvgBatchSec > 0) || !(m_alignEstimatedBatches > 0) || !m_alignPipelineStartTime)
        return;
    const double remaining = std::max((m_alignEstimatedBatches - m_alignDoneBatches) * m_alignAvgBatchSec, 0.0);
    const qint64 seconds = std::isfinite(remaining) ? qint64(std::min(remaining, 1e15)) : 0;
    const QString clock = AlignmentThroughput::clockText(QDateTime::currentDateTime().addSecs(seconds));
    const QString duration = AlignmentThroughput::durationText(seconds);
    setAlignETA(l10n(QStringLiteral("pipeline.align.etaString"), clock, duration));
    if (m_operation)
        m_operation->updateETAText(l10n(QStringLiteral("pipeline.align.etaRemaining"), duration));
}

} // namespace veltor
