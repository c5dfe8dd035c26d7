#include "Services/Alignment/AlignmentRunSummary.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using namespace AlignmentRunSummary;

QStringList labels(const QList<QPair<QString, QString>>& rows)
{
    QStringList result;
    for (const auto& row : rows)
        result.append(row.first);
    return result;
}

QString value(const QList<QPair<QString, QString>>& rows, const QString& label)
{
    for (const auto& row : rows)
        if (row.first == label)
            return row.second;
    return QStringLiteral("<none>");
}

TEST(AlignmentRunSummary, RowsInOrderWithOptionalOnes)
{
    Inputs in;
    in.r1 = QStringLiteral("/d/S_R1.fastq.gz");
    in.reference = QStringLiteral("/refs/hg38.fa");
    in.safeThreads = 8;
    in.sortMemMB = 768;
    in.outBAM = QStringLiteral("/out/S.markdup.bam");
    in.prefs.pipelineAligner = QStringLiteral("minimap2");
    in.prefs.bwaMarkSecondary = true;
    in.sequencer.displayName = QStringLiteral("NovaSeq");
    const auto single = rows(in);
    EXPECT_EQ(labels(single),
              (QStringList{"R1", "Referenzgenom", "Aligner", "Split-Reads", "Qualitäts-Trimming", "Sorter", "Markdup",
                           "Sequenzer", "Threads", "Sort-RAM", "File-Descriptors", "Ausgabe-BAM"}));
    EXPECT_EQ(value(single, "Aligner"), QStringLiteral("minimap2"));
    EXPECT_EQ(value(single, "Split-Reads"), QStringLiteral("Secondary (-M)"));
    EXPECT_EQ(value(single, "Ausgabe-BAM"), QStringLiteral("S.markdup.bam"));
    EXPECT_EQ(value(single, "Sort-RAM"), QStringLiteral("768 MB"));

    in.r2 = QStringLiteral("/d/S_R2.fastq.gz");
    MarkdupReport report;
    report.estimatedLibrarySize = 1'234'567'890;
    in.markdup = report;
    const auto paired = rows(in);
    EXPECT_EQ(paired[1].first, QStringLiteral("R2"));
    EXPECT_EQ(paired[1].second, QStringLiteral("S_R2.fastq.gz"));
    EXPECT_EQ(value(paired, "Library-Komplexität"), QStringLiteral("1.23 Mrd"));
    EXPECT_EQ(labels(paired).mid(labels(paired).size() - 2), (QStringList{"Duplikate", "Library-Komplexität"}));
}

TEST(AlignmentRunSummary, SequencerTextsAndLibrarySizes)
{
    SequencerInfo info;
    info.displayName = QStringLiteral("PromethION");
    info.family = SequencerFamily::longRead;
    info.opticalDistance = 2500;
    EXPECT_EQ(sequencerText(info), QStringLiteral("PromethION (markdup übersprungen)"));
    info.family = SequencerFamily::novaseq;
    info.displayName = QStringLiteral("NovaSeq");
    info.readCoordsPattern = QStringLiteral("x");
    EXPECT_EQ(sequencerText(info), QStringLiteral("NovaSeq (-d 2500, read-coords)"));
    info.opticalDistance = 0;
    EXPECT_EQ(sequencerText(info), QStringLiteral("NovaSeq (markdup ohne -d)"));

    EXPECT_EQ(libraryComplexity(999'999), QStringLiteral("999999"));
    EXPECT_EQ(libraryComplexity(1'000'000), QStringLiteral("1.0 Mio"));
    EXPECT_EQ(libraryComplexity(1'234'567'890), QStringLiteral("1.23 Mrd"));
}

} // namespace
} // namespace veltor
