#include "Services/Workflow/WorkflowLogging.h"

#include "Services/Workflow/WorkflowTexts.h"

#include <algorithm>
#include <cmath>

namespace veltor::WorkflowLogging {

QStringList overviewLines(const QString& presetName, const WorkflowInputs& inputs,
                          const QList<WorkflowPipelineStepDefinition>& enabledSteps)
{
    const QString startBanner = WorkflowTexts::startBanner();
    QStringList lines{QString(), startBanner, WorkflowTexts::workflowLine(presetName)};
    if (inputs.alignmentFile)
        lines << WorkflowTexts::alignmentFileLine(inputs.alignmentFile->url.toLocalFile());
    if (inputs.fastqR1)
        lines << WorkflowTexts::fastqR1Line(*inputs.fastqR1);
    if (inputs.fastqR2)
        lines << WorkflowTexts::fastqR2Line(*inputs.fastqR2);
    if (inputs.effectiveOutputDirectory)
        lines << WorkflowTexts::outputLine(*inputs.effectiveOutputDirectory);
    if (inputs.referenceLibrary)
        lines << WorkflowTexts::referenceLibraryLine(*inputs.referenceLibrary);
    QList<PipelineStepType> types;
    for (const WorkflowPipelineStepDefinition& step : enabledSteps)
        types << step.type;
    lines << stepOverviewLines(types);
    lines << QString(startBanner.size(), QChar(u'═'));
    return lines;
}

QStringList stepOverviewLines(const QList<PipelineStepType>& stepTypes)
{
    QStringList lines{WorkflowTexts::stepCountLine(stepTypes.size())};
    for (qsizetype i = 0; i < stepTypes.size(); ++i)
        lines << QStringLiteral("  %1. %2").arg(i + 1).arg(displayNameDE(stepTypes[i]));
    return lines;
}

QStringList summaryLines(const QString& presetName, double duration, const QList<PipelineStepRunStatus>& steps)
{
    const QString endBanner = WorkflowTexts::endBanner();
    QStringList lines{QString(), endBanner, WorkflowTexts::workflowLine(presetName),
                      WorkflowTexts::durationLine(formatDuration(duration))};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const PipelineStepRunStatus& step = steps[i];
        QString line = QStringLiteral("  %1. %2: %3")
                           .arg(i + 1)
                           .arg(displayNameDE(step.type), WorkflowTexts::statusWord(step.status));
        if (step.errorMessage)
            line += QStringLiteral(": ") + *step.errorMessage;
        lines << line;
    }
    lines << QString(endBanner.size(), QChar(u'═'));
    return lines;
}

QString formatDuration(double seconds)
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

} // namespace veltor::WorkflowLogging
