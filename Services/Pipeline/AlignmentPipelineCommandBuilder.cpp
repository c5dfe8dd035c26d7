#include "Services/Pipeline/AlignmentPipelineCommandBuilder.h"

#include "Services/Analysis/SampleQC/SequencerInfo.h"
#include "Services/Pipeline/PipelineCommandText.h"
#include "Services/Process/ShellCommandPipeline.h"

namespace veltor::AlignmentPipelineCommandBuilder {
namespace {

using pipelinetext::count;

QStringList fixmateStage(const Inputs& inputs)
{
    return {inputs.samtools,      QStringLiteral("fixmate"),    QStringLiteral("-m"), QStringLiteral("-u"),
            QStringLiteral("-@"), count(inputs.fixmateThreads), QStringLiteral("-"),  QStringLiteral("-")};
}

QStringList sortStage(const Inputs& inputs)
{
    QStringList stage{inputs.samtools,           QStringLiteral("sort"), QStringLiteral("-@"),
                      count(inputs.sortThreads), QStringLiteral("-m"),   count(inputs.sortMemoryMB) + u'M'};
    if (inputs.sortUnbuffered)
        stage << QStringLiteral("-u");
    stage << QStringLiteral("-T") << inputs.sortTempPrefix << QStringLiteral("-");
    return stage;
}

QStringList lastStage(const Inputs& inputs)
{
    return markdupStage(inputs.samtools, inputs.markDuplicates, inputs.opticalDistance, inputs.readCoordsPattern,
                        inputs.coordsOrder, inputs.markdupReport, inputs.outputBAM);
}

// The open-file limit is raised first: sort spills many temporary files.
PipelineCommand streamingCommand(const char* displayName, QList<QStringList> stages,
                                 const std::optional<QString>& diagnosticDirectory)
{
    const ShellCommandPipeline pipeline = ShellCommandPipeline::fromValidatedStages(std::move(stages), false);
    const QString rendering =
        diagnosticDirectory ? pipeline.diagnosticShellCommand(*diagnosticDirectory) : pipeline.shellCommand();
    return {QString::fromUtf8(displayName),
            {QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("set -o pipefail; ulimit -n 8192; ") + rendering}};
}

} // namespace

QStringList markdupStage(const QString& samtools, bool markDuplicates, qint64 opticalDistance,
                         const std::optional<QString>& readCoordsPattern, const std::optional<QString>& coordsOrder,
                         const QString& markdupReport, const QString& outputBAM)
{
    if (!markDuplicates)
        return {samtools,  QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-o"),
                outputBAM, QStringLiteral("-")};
    QStringList stage{samtools, QStringLiteral("markdup")};
    if (opticalDistance >= 1) {
        stage << QStringLiteral("-d") << QString::number(opticalDistance);
        if (readCoordsPattern && coordsOrder)
            stage << QStringLiteral("--read-coords") << *readCoordsPattern << QStringLiteral("--coords-order")
                  << *coordsOrder;
    }
    stage << QStringLiteral("-f") << markdupReport << QStringLiteral("-") << outputBAM;
    return stage;
}

PipelineCommand fastpStdoutBwaSamtoolsMarkdupPipeline(const Inputs& inputs)
{
    const QStringList trimming{inputs.fastp,
                               QStringLiteral("-i"),
                               inputs.r1,
                               QStringLiteral("-I"),
                               inputs.r2,
                               QStringLiteral("--stdout"),
                               QStringLiteral("-h"),
                               inputs.htmlReport,
                               QStringLiteral("-j"),
                               inputs.jsonReport,
                               QStringLiteral("--thread"),
                               count(inputs.fastpThreads),
                               QStringLiteral("--verbose"),
                               QStringLiteral("--detect_adapter_for_pe")};
    QStringList alignment{inputs.bwa, QStringLiteral("mem"), QStringLiteral("-p")};
    if (inputs.markSecondary)
        alignment << QStringLiteral("-M");
    alignment << QStringLiteral("-t") << count(inputs.alignThreads) << QStringLiteral("-R") << inputs.readGroup
              << inputs.reference << QStringLiteral("-");
    return streamingCommand(streamingDisplayName,
                            {trimming, alignment, fixmateStage(inputs), sortStage(inputs), lastStage(inputs)},
                            inputs.diagnosticDirectory);
}

PipelineCommand bwaSamtoolsMarkdupPipeline(const Inputs& inputs)
{
    QStringList alignment{inputs.bwa, QStringLiteral("mem")};
    if (inputs.markSecondary)
        alignment << QStringLiteral("-M");
    alignment << QStringLiteral("-t") << count(inputs.alignThreads) << QStringLiteral("-R") << inputs.readGroup
              << inputs.reference << inputs.r1;
    if (!inputs.r2.isEmpty())
        alignment << inputs.r2;
    return streamingCommand(untrimmedDisplayName,
                            {alignment, fixmateStage(inputs), sortStage(inputs), lastStage(inputs)},
                            inputs.diagnosticDirectory);
}

QString markdupLogLine(const SequencerInfo& sequencer)
{
    if (sequencer.family == SequencerFamily::longRead)
        return QStringLiteral("  Markdup: ÜBERSPRUNGEN (Sequenzer: ") + sequencer.displayName
            + QStringLiteral(") | nur samtools view -b");
    if (sequencer.opticalDistance >= 1)
        return QStringLiteral("  Markdup: samtools -d ") + QString::number(sequencer.opticalDistance)
            + (sequencer.readCoordsPattern ? QStringLiteral(" + read-coords") : QString());
    return QStringLiteral("  Markdup: samtools ohne -d (Sequenzer: ") + sequencer.displayName
        + QStringLiteral(", keine optische Duplikaterkennung)");
}

} // namespace veltor::AlignmentPipelineCommandBuilder
