#include "Services/Alignment/AlignmentPipelineDiagnostic.h"

#include "support/TestRoot.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor::test {
namespace {

const QStringList fourStages{QStringLiteral("bwa mem"), QStringLiteral("samtools fixmate"),
                             QStringLiteral("samtools sort"), QStringLiteral("samtools markdup")};

TEST(AlignmentPipelineDiagnostic, NamesTheFailingStageWithItsStatusAndErrorTail)
{
    TestRoot root;
    const QString folder = root.file(QStringLiteral("diag"));
    root.writeFile(QStringLiteral("diag/exit-statuses.txt"), "0\n0\n1\n0\n");
    root.writeFile(QStringLiteral("diag/stage-0.stderr"), "");
    root.writeFile(QStringLiteral("diag/stage-2.stderr"), "[E::sort] disk full\n");
    AlignmentPipelineDiagnostic::persist(folder, fourStages);

    QFile file(folder + QStringLiteral("/alignment-pipeline-diagnostic.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Sorted keys, pretty-printed.
    EXPECT_LT(bytes.indexOf("\"schemaVersion\""), bytes.indexOf("\"stages\""));
    EXPECT_LT(bytes.indexOf("\"exitCode\""), bytes.indexOf("\"name\""));
    EXPECT_TRUE(bytes.contains("\n    "));
    const AlignmentPipelineDiagnostic d =
        AlignmentPipelineDiagnostic::fromJson(QJsonDocument::fromJson(bytes).object());
    EXPECT_EQ(d.schemaVersion, 1);
    ASSERT_EQ(d.stages.size(), 4);
    EXPECT_EQ(d.stages[2],
              (AlignmentPipelineDiagnosticStage{QStringLiteral("samtools sort"), 1,
                                                QStringLiteral("[E::sort] disk full\n")}));
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(d.stages[i].exitCode, 0);
        EXPECT_FALSE(d.stages[i].stderrTail);
    }
}

TEST(AlignmentPipelineDiagnostic, StatusLinesOfAnyNewlineFormAndBadNumbers)
{
    using Statuses = QList<std::optional<qint32>>;
    EXPECT_EQ(AlignmentPipelineDiagnostic::parseExitStatuses("0\r\n137\r\n"), (Statuses{0, 137}));
    EXPECT_EQ(AlignmentPipelineDiagnostic::parseExitStatuses("0\n\n1\n"), (Statuses{0, 1}));
    EXPECT_EQ(AlignmentPipelineDiagnostic::parseExitStatuses("+3\n-2\n"), (Statuses{3, -2}));
    EXPECT_EQ(AlignmentPipelineDiagnostic::parseExitStatuses("abc\n 1\n2147483648\n2147483647\n-2147483648\n+\n"),
              (Statuses{std::nullopt, std::nullopt, std::nullopt, 2147483647, -2147483647 - 1, std::nullopt}));
    EXPECT_EQ(AlignmentPipelineDiagnostic::parseExitStatuses("1\x0b"
                                                             "2\x0c"
                                                             "3\r4\xe2\x80\xa8"
                                                             "5"),
              (Statuses{1, 2, 3, 4, 5}));
}

TEST(AlignmentPipelineDiagnostic, WritesNothingForAMissingOrMismatchedStatusFile)
{
    TestRoot root;
    const QString folder = root.file(QStringLiteral("diag"));
    root.writeFile(QStringLiteral("diag/stage-0.stderr"), "x");
    AlignmentPipelineDiagnostic::persist(folder, fourStages);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/alignment-pipeline-diagnostic.json")));
    root.writeFile(QStringLiteral("diag/exit-statuses.txt"), "0\n0\n1\n");
    AlignmentPipelineDiagnostic::persist(folder, fourStages);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/alignment-pipeline-diagnostic.json")));
}

TEST(AlignmentPipelineDiagnostic, KeepsExactlyTheLastTwelveThousandCharacters)
{
    TestRoot root;
    const QString folder = root.file(QStringLiteral("diag"));
    root.writeFile(QStringLiteral("diag/exit-statuses.txt"), "1\n");
    // 50,000 characters, many of them two or three bytes long, so a byte cut would show.
    QString text;
    for (int i = 0; i < 50000; ++i)
        text += (i % 3 == 0) ? QChar(u'ä') : (i % 3 == 1) ? QChar(u'€') : QChar(u'a' + i % 26);
    root.writeFile(QStringLiteral("diag/stage-0.stderr"), text.toUtf8());
    const std::optional<AlignmentPipelineDiagnostic> d =
        AlignmentPipelineDiagnostic::collect(folder, {QStringLiteral("bwa mem")});
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->stages[0].stderrTail);
    EXPECT_EQ(*d->stages[0].stderrTail, text.right(12000));
}

TEST(AlignmentPipelineDiagnostic, AFifoInPlaceOfAnErrorFileIsNoErrorTail)
{
    TestRoot root;
    const QString folder = root.file(QStringLiteral("diag"));
    root.writeFile(QStringLiteral("diag/exit-statuses.txt"), "2\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/stage-0.stderr")).constData(), 0600), 0);
    const std::optional<AlignmentPipelineDiagnostic> d =
        AlignmentPipelineDiagnostic::collect(folder, {QStringLiteral("bwa mem")});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->stages[0].exitCode, 2);
    EXPECT_FALSE(d->stages[0].stderrTail);
}

} // namespace
} // namespace veltor::test
