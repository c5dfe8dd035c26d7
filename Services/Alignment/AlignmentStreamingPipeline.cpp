#include "Services/Alignment/AlignmentStreamingPipeline.h"

#include "Services/Alignment/FastpProgress.h"
#include "Services/Analysis/SampleQC/SequencerDetector.h"
#include "Services/Pipeline/AlignmentPipelineCommandBuilder.h"
#include "Services/Process/ShellCommandPipeline.h"

#include <QRegularExpression>

#include <algorithm>
#include <csignal>

namespace veltor::AlignmentStreamingPipeline {
namespace {

const QString scriptPrefix = QStringLiteral("set -o pipefail; ulimit -n 8192; ");

QString q(const QString& text)
{
    return ShellCommandPipeline::quoted(text);
}

QString alignerLogLine(bool markSecondary)
{
    return QStringLiteral("  Aligner: bwa mem")
        + (markSecondary ? QStringLiteral(" -M (secondary)") : QStringLiteral(" (supplementary)"));
}

int fixmateThreadCount(const AlignmentExecutionContext& context)
{
    bool ok = false;
    const int value = context.fixmateT.toInt(&ok);
    return ok ? value : 1;
}

AlignmentPipelineCommandBuilder::Inputs builderInputs(const AlignmentExecutionContext& context,
                                                      const SequencerInfo& sequencer, const Plan& plan)
{
    AlignmentPipelineCommandBuilder::Inputs inputs;
    inputs.bwa = context.bwa;
    inputs.samtools = context.samtools;
    inputs.r1 = context.effectiveR1;
    inputs.r2 = context.effectiveR2.value_or(QString());
    inputs.reference = context.refFile;
    inputs.readGroup = context.rg;
    inputs.outputBAM = plan.workingBAM;
    inputs.markdupReport = context.markdupReport;
    inputs.sortTempPrefix = plan.sortTmp;
    inputs.alignThreads = context.safeThreads;
    inputs.fixmateThreads = fixmateThreadCount(context);
    inputs.sortThreads = plan.sortThreads;
    inputs.sortMemoryMB = context.sortMemMB;
    inputs.sortUnbuffered = context.hw.sortUnbuffered;
    inputs.markSecondary = context.prefs.bwaMarkSecondary;
    inputs.opticalDistance = sequencer.opticalDistance;
    inputs.readCoordsPattern = sequencer.readCoordsPattern;
    inputs.coordsOrder = sequencer.coordsOrder;
    inputs.markDuplicates = sequencer.family != SequencerFamily::longRead;
    inputs.diagnosticDirectory = plan.diagnosticsDir;
    return inputs;
}

void buildShellText(Plan& plan, const AlignmentExecutionContext& context, const SequencerInfo& sequencer)
{
    const QString r2 = context.effectiveR2 ? u' ' + q(*context.effectiveR2) : QString();
    const std::optional<QString> minimap2 =
        context.toolPaths && context.toolPaths->minimap2 && !context.toolPaths->minimap2->isEmpty()
        ? context.toolPaths->minimap2
        : std::nullopt;
    QString aligner;
    if (context.prefs.usesMinimap2() && minimap2) {
        aligner = q(*minimap2) + QStringLiteral(" -a");
        if (const std::optional<QString> preset =
                SequencerDetector::minimap2Preset(sequencer, context.effectiveR2.has_value()))
            aligner += QStringLiteral(" -x ") + *preset;
        aligner += QStringLiteral(" -t ") + context.cpu + QStringLiteral(" -R ") + q(context.rg) + u' '
            + q(context.refFile) + u' ' + q(context.effectiveR1) + r2;
        plan.logLines << QStringLiteral("  Aligner: minimap2");
    } else {
        aligner = q(context.bwa) + QStringLiteral(" mem");
        if (context.prefs.bwaMarkSecondary)
            aligner += QStringLiteral(" -M");
        aligner += QStringLiteral(" -t ") + context.cpu + QStringLiteral(" -R ") + q(context.rg) + u' '
            + q(context.refFile) + u' ' + q(context.effectiveR1) + r2;
        plan.logLines << alignerLogLine(context.prefs.bwaMarkSecondary);
    }
    const QString fixmate =
        q(context.samtools) + QStringLiteral(" fixmate -m -u -@ ") + context.fixmateT + QStringLiteral(" - -");
    const QString sort = q(context.samtools) + QStringLiteral(" sort -@ ") + QString::number(plan.sortThreads)
        + QStringLiteral(" -m ") + QString::number(context.sortMemMB) + u'M'
        + (context.hw.sortUnbuffered ? QStringLiteral(" -u") : QString()) + QStringLiteral(" -T ") + q(plan.sortTmp)
        + QStringLiteral(" -");
    plan.logLines << QStringLiteral("  Sort: samtools");

    QString mark;
    const bool picard = context.prefs.usesPicard() && context.toolPaths && context.toolPaths->picardJar
        && context.toolPaths->java && !context.toolPaths->picardJar->isEmpty() && !context.toolPaths->java->isEmpty();
    if (picard) {
        const QString intermediate = context.tempDir + u'/' + context.base + QStringLiteral(".sorted.bam");
        plan.picardIntermediate = intermediate;
        mark = q(context.samtools) + QStringLiteral(" view -b -o ") + q(intermediate) + QStringLiteral(" - && ")
            + q(*context.toolPaths->java) + QStringLiteral(" -Xmx") + QString::number(context.javaHeapGB)
            + QStringLiteral("G -jar ") + q(*context.toolPaths->picardJar) + QStringLiteral(" MarkDuplicates I=")
            + q(intermediate) + QStringLiteral(" O=") + q(plan.workingBAM) + QStringLiteral(" M=")
            + q(context.markdupReport) + QStringLiteral(" REMOVE_DUPLICATES=false && rm -f ") + q(intermediate);
        plan.logLines << QStringLiteral("  Picard Java Heap: maximal ") + QString::number(context.javaHeapGB)
                + QStringLiteral(" GB, RAM-adaptiv")
                      << QStringLiteral("  Markdup: picard MarkDuplicates");
    } else {
        QStringList words;
        for (const QString& word : AlignmentPipelineCommandBuilder::markdupStage(
                 context.samtools, sequencer.family != SequencerFamily::longRead, sequencer.opticalDistance,
                 sequencer.readCoordsPattern, sequencer.coordsOrder, context.markdupReport, plan.workingBAM))
            words << q(word);
        mark = words.join(u' ');
        plan.logLines << AlignmentPipelineCommandBuilder::markdupLogLine(sequencer);
    }
    plan.script = scriptPrefix + QStringList{aligner, fixmate, sort, mark}.join(QStringLiteral(" | "));
    plan.displayName = plan.alignerName + QStringLiteral(" | samtools fixmate | samtools sort | ")
        + (picard ? QStringLiteral("picard MarkDuplicates") : QStringLiteral("samtools markdup"));
}

double numberOr0(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

} // namespace

QString sanitizedBase(const QString& base)
{
    QString result;
    for (const QChar c : base)
        if (c.isLetterOrNumber())
            result += c;
    return result;
}

QString sortTempPrefix(const AlignmentExecutionContext& context, qint64 secondsSinceEpoch)
{
    const QString sanitized = sanitizedBase(context.base);
    return context.tempDir + QStringLiteral("/veltor_sort_") + (sanitized.isEmpty() ? QString() : sanitized + u'_')
        + context.runNamespace + u'_' + QString::number(secondsSinceEpoch);
}

QString workingBAMPath(const AlignmentExecutionContext& context)
{
    return context.tempDir + u'/' + context.base + u'.' + context.runNamespace + QStringLiteral(".markdup.bam.working");
}

QString diagnosticsDirectory(const AlignmentExecutionContext& context)
{
    return context.tempDir + u'/' + context.base + u'.' + context.runNamespace
        + QStringLiteral(".alignment-diagnostics");
}

Plan build(const AlignmentExecutionContext& context, const SequencerInfo& sequencer, qint64 secondsSinceEpoch)
{
    Plan plan;
    const bool minimap2 = context.prefs.usesMinimap2();
    plan.alignerName = minimap2 ? QStringLiteral("minimap2") : QStringLiteral("bwa mem");
    plan.stageLabel = minimap2 ? QStringLiteral("minimap2 + sort") : QStringLiteral("bwa mem + sort");
    plan.sortTmp = sortTempPrefix(context, secondsSinceEpoch);
    plan.workingBAM = workingBAMPath(context);
    plan.diagnosticsDir = diagnosticsDirectory(context);
    plan.sortThreads = context.computeProfile.sortThreads(context.safeThreads);
    plan.stageNames = {QStringLiteral("bwa mem"), QStringLiteral("samtools fixmate"), QStringLiteral("samtools sort"),
                       QStringLiteral("samtools markdup")};
    if (context.fastpStream)
        plan.stageNames.prepend(QStringLiteral("fastp"));

    const bool streamedBwa = !minimap2 && !context.prefs.usesPicard();
    if (streamedBwa && !context.fastpStream) {
        plan.variant = Variant::argumentVectors;
        const PipelineCommand command =
            AlignmentPipelineCommandBuilder::bwaSamtoolsMarkdupPipeline(builderInputs(context, sequencer, plan));
        plan.script = command.arguments.value(2);
        plan.displayName = command.displayName;
    } else if (streamedBwa) {
        plan.variant = Variant::fastpStreaming;
        const FastpStreamingContext& fastp = *context.fastpStream;
        AlignmentPipelineCommandBuilder::Inputs inputs = builderInputs(context, sequencer, plan);
        inputs.fastp = fastp.fastp;
        inputs.r1 = fastp.r1;
        inputs.r2 = fastp.r2;
        inputs.htmlReport = fastp.htmlReport;
        inputs.jsonReport = fastp.jsonReport;
        inputs.fastpThreads = fastp.threads;
        // Five tools share the machine: the sorter stays small so nothing swaps.
        inputs.fixmateThreads = std::min<qint64>(inputs.fixmateThreads, 4);
        inputs.sortThreads = std::min<qint64>(inputs.sortThreads, 4);
        inputs.sortMemoryMB = std::min<qint64>(inputs.sortMemoryMB, 256);
        const PipelineCommand command = AlignmentPipelineCommandBuilder::fastpStdoutBwaSamtoolsMarkdupPipeline(inputs);
        plan.script = command.arguments.value(2);
        plan.displayName = command.displayName;
        plan.logLines << QStringLiteral("  Trimming: fastp Streaming (--stdout, interleaved) direkt in bwa mem -p")
                      << QStringLiteral("  Streaming-Ressourcen: fixmate -@ ") + QString::number(inputs.fixmateThreads)
                + QStringLiteral(", sort -@ ") + QString::number(inputs.sortThreads) + QStringLiteral(", sort -m ")
                + QString::number(inputs.sortMemoryMB) + QStringLiteral("M (Schutz gegen Swapping)");
    } else {
        plan.variant = Variant::shellText;
        buildShellText(plan, context, sequencer);
    }
    if (plan.variant != Variant::shellText)
        plan.logLines << alignerLogLine(context.prefs.bwaMarkSecondary) << QStringLiteral("  Sort: samtools")
                      << AlignmentPipelineCommandBuilder::markdupLogLine(sequencer);
    plan.arguments = {QStringLiteral("/bin/bash"), QStringLiteral("-c"), plan.script};
    return plan;
}

LineFacts readLine(const QString& line)
{
    static const QRegularExpression batchPattern(
        QStringLiteral("Processed (\\d+) reads in ([\\d.]+) CPU sec, ([\\d.]+) real sec"));
    static const QRegularExpression insertSizePattern(QStringLiteral("mean and std\\.dev: \\(([\\d.]+),"));
    static const QRegularExpression minimap2Pattern(
        QStringLiteral("\\[M::worker_pipeline::([\\d.]+)\\*([\\d.]+)\\]\\s+mapped\\s+(\\d+)\\s+sequences"));

    LineFacts facts;
    if (line.contains(QStringLiteral("Processed "))) {
        const QRegularExpressionMatch match = batchPattern.match(line);
        if (match.hasMatch()) {
            Batch batch;
            batch.realSeconds = numberOr0(match.captured(3));
            batch.cpuSeconds = numberOr0(match.captured(2));
            bool ok = false;
            const qint64 reads = match.captured(1).toLongLong(&ok);
            if (ok)
                batch.reads = reads;
            facts.bwaBatch = batch;
        }
    }
    if (line.contains(QStringLiteral("mapped")) && line.contains(QStringLiteral("worker_pipeline"))) {
        const QRegularExpressionMatch match = minimap2Pattern.match(line);
        bool ok = false;
        const qint64 mapped = match.hasMatch() ? match.captured(3).toLongLong(&ok) : 0;
        if (match.hasMatch() && ok && mapped >= 1) {
            Batch batch;
            batch.realSeconds = numberOr0(match.captured(1));
            batch.cpuSeconds = numberOr0(match.captured(2)); // the ratio; the caller multiplies
            batch.reads = mapped;
            facts.minimap2Cumulative = batch;
        }
    }
    if (line.contains(QStringLiteral("mem_pestat"))) {
        const QRegularExpressionMatch match = insertSizePattern.match(line);
        if (match.hasMatch())
            facts.insertSizeBP = static_cast<qint64>(numberOr0(match.captured(1)));
    }
    if (line.contains(QStringLiteral("[markdup]")) || line.startsWith(QStringLiteral("[M::markdup"))
        || line.contains(QStringLiteral("MarkDuplicates")))
        facts.phase = PhaseChange::markDuplicates;
    else if (line.startsWith(QStringLiteral("[M::bwa_mem")))
        facts.phase = PhaseChange::bwaMem;
    facts.ioError = line.contains(QStringLiteral("Operation timed out")) || line.contains(QStringLiteral("bgzf_read"));
    return facts;
}

// One parser of fastp's counts for both fastp runs (it also reads the
// single-end "loaded 1M reads" lines and refuses counts beyond 64 bits).
std::optional<qint64> fastpVerboseReadCount(const QString& line)
{
    return FastpProgress::verboseReadCount(line);
}

QString formatFastpReads(qint64 count)
{
    return FastpProgress::formatReads(count);
}

bool isLikelyMemoryKill(qint32 exitCode)
{
    return exitCode == 128 + SIGKILL || exitCode == SIGKILL;
}

ExitClass classifyExit(qint32 exitCode, bool ioErrorSeen)
{
    if (exitCode == 0)
        return ExitClass::success;
    if (isLikelyMemoryKill(exitCode))
        return ExitClass::memoryKill;
    return ioErrorSeen ? ExitClass::ioTimeout : ExitClass::failed;
}

} // namespace veltor::AlignmentStreamingPipeline
