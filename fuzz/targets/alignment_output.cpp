// What the streaming alignment pipeline reads back from its tools: the exit
// status file and a stage's error output of the diagnostic script (0), the
// pipeline's output lines (1) and a FASTQ file's first read name (2); other
// first bytes run all three. The rest is the tool's bytes.
#include "fuzz/FuzzTarget.h"

#include "Services/Alignment/AlignmentPipelineDiagnostic.h"
#include "Services/Alignment/AlignmentStreamingPipeline.h"
#include "Services/Analysis/SampleQC/SequencerDetector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdlib>

using namespace veltor;

namespace {

void diagnostics(QByteArrayView bytes)
{
    // First piece: the status file; second piece: the first stage's error output.
    const auto parts = fuzz::splitParts(bytes, 2);
    const QString folder = QFileInfo(fuzz::writeScratch(QStringLiteral("exit-statuses.txt"), parts[0])).absolutePath();
    QFile::remove(folder + QStringLiteral("/stage-0.stderr"));
    if (parts.size() > 1)
        fuzz::writeScratch(QStringLiteral("stage-0.stderr"), parts[1]);
    const auto statuses = AlignmentPipelineDiagnostic::parseExitStatuses(parts[0].toByteArray());
    QStringList names;
    for (qsizetype i = 0; i < statuses.size(); ++i)
        names << QStringLiteral("stage");
    const auto diagnostic = AlignmentPipelineDiagnostic::collect(folder, names);
    if (!diagnostic || diagnostic->stages.size() != statuses.size())
        std::abort(); // a readable status file with matching names is always summarised
    for (const auto& stage : diagnostic->stages)
        if (stage.stderrTail
            && (stage.stderrTail->isEmpty()
                || stage.stderrTail->size() > 2 * AlignmentPipelineDiagnostic::stderrTailCharacters))
            std::abort(); // a tail is never empty and never longer than its limit
    // The summary reads back as it was written.
    if (AlignmentPipelineDiagnostic::fromJson(QJsonDocument::fromJson(diagnostic->encoded()).object()) != *diagnostic)
        std::abort();
}

void outputLines(QByteArrayView bytes)
{
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
        const auto facts = AlignmentStreamingPipeline::readLine(line);
        if (facts.insertSizeBP && *facts.insertSizeBP < 0)
            std::abort();
        if (facts.minimap2Cumulative && facts.minimap2Cumulative->reads.value_or(0) < 1)
            std::abort(); // a minimap2 batch maps at least one read
        if (const auto count = AlignmentStreamingPipeline::fastpVerboseReadCount(line)) {
            if (line.contains(u'%'))
                std::abort();
            (void)AlignmentStreamingPipeline::formatFastpReads(*count);
        }
    }
}

void readName(QByteArrayView bytes)
{
    const SequencerInfo fromName = SequencerDetector::fromReadName(bytes.toByteArray());
    if (fromName.displayName.isEmpty() || fromName.opticalDistance < 0)
        std::abort();
    (void)SequencerDetector::detect(fuzz::writeScratch(QStringLiteral("reads.fastq"), bytes));
}

} // namespace

VELTOR_FUZZ_TARGET(alignment_output)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const int choice = data[0] % 4;
    if (choice == 0 || choice == 3)
        diagnostics(bytes);
    if (choice == 1 || choice == 3)
        outputLines(bytes);
    if (choice == 2 || choice == 3)
        readName(bytes);
    return 0;
}
