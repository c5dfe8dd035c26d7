#include "Services/Alignment/AlignmentConversion.h"
#include "Services/Alignment/AlignmentFlagstat.h"

#include "Platform/PosixError.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltor {
namespace {

using AlignmentConversion::Target;

TEST(AlignmentConversion, NamesThePairAfterTheSampleInTheFolder)
{
    EXPECT_EQ(AlignmentConversion::pair(Target::cram, QStringLiteral("/x"), QStringLiteral("S1")),
              (AlignmentConversion::Pair{QStringLiteral("/x/S1.cram"), QStringLiteral("/x/S1.cram.crai")}));
    EXPECT_EQ(AlignmentConversion::pair(Target::bam, QStringLiteral("/x/"), QStringLiteral("S1")),
              (AlignmentConversion::Pair{QStringLiteral("/x/S1.bam"), QStringLiteral("/x/S1.bam.bai")}));
}

TEST(AlignmentConversion, RefusesSampleNamesThatLeaveTheFolder)
{
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../S1"),
                                QStringLiteral("a/b"), QStringLiteral("S") + QChar(0)}) {
        try {
            AlignmentConversion::pair(Target::cram, QStringLiteral("/x"), name);
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code(), EINVAL);
        }
    }
}

TEST(AlignmentConversion, BuildsTheConversionCommands)
{
    const QString st = QStringLiteral("/bin/samtools");
    EXPECT_EQ(AlignmentConversion::conversionCommand(Target::cram, st, 4, QStringLiteral("/r/ref.fa"),
                                                     QStringLiteral("/w/S.cram"), QStringLiteral("/d/in.bam")),
              (QStringList{st, "view", "-C", "-T", "/r/ref.fa", "-@", "4", "-o", "/w/S.cram", "/d/in.bam"}));
    EXPECT_EQ(AlignmentConversion::conversionCommand(Target::bam, st, 2, QStringLiteral("/r/ref.fa"),
                                                     QStringLiteral("/w/S.bam"), QStringLiteral("/d/in.cram")),
              (QStringList{st, "view", "-b", "-@", "2", "-o", "/w/S.bam", "-T", "/r/ref.fa", "/d/in.cram"}));
    // Without a known reference, no -T: samtools looks it up itself.
    EXPECT_EQ(AlignmentConversion::conversionCommand(Target::bam, st, 0, std::nullopt, QStringLiteral("/w/S.bam"),
                                                     QStringLiteral("/d/in.cram")),
              (QStringList{st, "view", "-b", "-@", "1", "-o", "/w/S.bam", "/d/in.cram"}));
    // The thread count never drops below 1, also for a negative limit.
    EXPECT_EQ(AlignmentConversion::conversionCommand(Target::cram, st, -3, QStringLiteral("/r/ref.fa"),
                                                     QStringLiteral("/w/S.cram"), QStringLiteral("/d/in.bam"))
                  .at(6),
              QStringLiteral("1"));
    EXPECT_THROW(AlignmentConversion::conversionCommand(Target::cram, st, 4, std::nullopt, QStringLiteral("/w/S.cram"),
                                                        QStringLiteral("/d/in.bam")),
                 PosixError);
}

TEST(AlignmentConversion, ExpectsAnOutputSizeOnlyFromAKnownSource)
{
    const struct {
        Target target;
        std::optional<qint64> source;
        std::optional<qint64> expected;
    } table[] = {
        {Target::cram, 1000, 600},
        {Target::bam, 1000, 1700},
        {Target::cram, 1, 0}, // truncated, still an estimate
        {Target::bam, 3, 5},
        {Target::cram, 0, std::nullopt},
        {Target::bam, -5, std::nullopt},
        {Target::bam, std::nullopt, std::nullopt},
        {Target::bam, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()},
    };
    for (const auto& row : table)
        EXPECT_EQ(AlignmentConversion::expectedOutputSize(row.target, row.source), row.expected)
            << row.source.value_or(-1);
}

TEST(AlignmentFlagstat, CommandHasFiveElementsAndAtLeastOneThread)
{
    const PipelineCommand command =
        AlignmentFlagstat::command(QStringLiteral("/bin/samtools"), QStringLiteral("/d/a.bam"), 0);
    EXPECT_EQ(command.displayName, QStringLiteral("samtools flagstat BAM"));
    EXPECT_EQ(command.arguments, (QStringList{"/bin/samtools", "flagstat", "-@", "1", "/d/a.bam"}));
    EXPECT_EQ(AlignmentFlagstat::command(QStringLiteral("s"), QStringLiteral("a"), 8).arguments.at(3),
              QStringLiteral("8"));
}

TEST(AlignmentFlagstat, SummaryLineRoundsTheMappedShare)
{
    EXPECT_EQ(AlignmentFlagstat::summaryLine(FlagstatData{.total = 3, .duplicates = 1, .mapped = 2}),
              QStringLiteral("📊 Flagstat: 3 total, 2 mapped (66.7%), 1 duplicates"));
    EXPECT_EQ(AlignmentFlagstat::summaryLine(FlagstatData{.total = 8, .mapped = 1}),
              QStringLiteral("📊 Flagstat: 8 total, 1 mapped (12.5%), 0 duplicates"));
}

} // namespace
} // namespace veltor
