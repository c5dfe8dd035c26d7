#include "App/Models/AlignmentModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/WorkspaceModel.h"
#include "Models/WorkflowPreset.h"

#include <QDateTime>

#include <cmath>

namespace veltor {
namespace {

const QString startBanner = QStringLiteral("════════ Workflow gestartet ════════");
const QString endBanner = QStringLiteral("════════ Workflow beendet ════════");

} // namespace

void PipelineModel::logPipelineOverview(const WorkflowPreset& preset,
                                        const QList<WorkflowPipelineStepDefinition>& enabledSteps)
{
    QStringList lines{QString(), startBanner, QStringLiteral("Workflow: ") + preset.name};
    if (const WorkspaceModel* workspace = m_workspace.data(); workspace && workspace->bamFile())
        lines << QStringLiteral("BAM/CRAM: ") + workspace->bamFile()->url.toLocalFile();
    if (const AlignmentModel* alignment = m_alignment.data()) {
        if (alignment->fastqR1())
            lines << QStringLiteral("FASTQ R1: ") + *alignment->fastqR1();
        if (alignment->fastqR2())
            lines << QStringLiteral("FASTQ R2: ") + *alignment->fastqR2();
    }
    if (const WorkspaceModel* workspace = m_workspace.data()) {
        if (const auto output = workspace->effectiveOutputDir())
            lines << QStringLiteral("Ausgabe: ") + *output;
        if (workspace->referenceLibraryPath())
            lines << QStringLiteral("Referenzbibliothek: ") + *workspace->referenceLibraryPath();
    }
    QList<PipelineStepType> types;
    for (const WorkflowPipelineStepDefinition& step : enabledSteps)
        types << step.type;
    lines << workflowStepOverviewLines(types);
    lines << QString(startBanner.size(), QChar(u'═'));
    for (const QString& line : lines)
        logInfo(line);
}

void PipelineModel::logPipelineSummary(const WorkflowPreset& preset, const QDateTime& startedAt)
{
    QList<PipelineStepRunStatus> steps;
    if (const OperationModel* operation = m_operation.data(); operation && operation->pipelineRunState())
        steps = operation->pipelineRunState()->steps;
    const double duration = startedAt.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    for (const QString& line : workflowSummaryLines(preset.name, duration, steps))
        logInfo(line);
}

QStringList PipelineModel::workflowStepOverviewLines(const QList<PipelineStepType>& stepTypes)
{
    QStringList lines{QStringLiteral("Schritte (%1):").arg(stepTypes.size())};
    for (qsizetype i = 0; i < stepTypes.size(); ++i)
        lines << QStringLiteral("  %1. %2").arg(i + 1).arg(displayNameDE(stepTypes[i]));
    return lines;
}

QString PipelineModel::statusText(PipelineStepStatus status)
{
    switch (status) {
    case PipelineStepStatus::idle: return QStringLiteral("bereit");
    case PipelineStepStatus::waiting: return QStringLiteral("wartend");
    case PipelineStepStatus::running: return QStringLiteral("läuft");
    case PipelineStepStatus::completed: return QStringLiteral("abgeschlossen");
    case PipelineStepStatus::failed: return QStringLiteral("fehlgeschlagen");
    case PipelineStepStatus::skipped: return QStringLiteral("übersprungen");
    }
    return {};
}

QStringList PipelineModel::workflowSummaryLines(const QString& presetName, double duration,
                                                const QList<PipelineStepRunStatus>& steps)
{
    QStringList lines{QString(), endBanner, QStringLiteral("Workflow: ") + presetName,
                      QStringLiteral("Dauer: ") + formatDuration(duration)};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const PipelineStepRunStatus& step = steps[i];
        QString line = QStringLiteral("  %1. %2: %3").arg(i + 1).arg(displayNameDE(step.type), statusText(step.status));
        if (step.errorMessage)
            line += QStringLiteral(": ") + *step.errorMessage;
        lines << line;
    }
    lines << QString(endBanner.size(), QChar(u'═'));
    return lines;
}

QString PipelineModel::formatDuration(double seconds)
{
    // Not a real span between two times; shown as nothing elapsed.
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = 0;
    // Far beyond any run; keeps the conversion defined.
    seconds = std::min(seconds, 1e15);
    const qint64 total = std::llround(seconds);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 rest = total % 60;
    if (total < 3600)
        return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
}

} // namespace veltor
