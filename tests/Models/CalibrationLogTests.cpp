#include "Models/CalibrationLog.h"
#include "Models/WeightCalibrator.h"

#include "Services/Runtime/VeltorRuntime.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace veltor {
namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The log lives in the test process's application-support folder: every test
// starts and ends without it.
class CalibrationLogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        CalibrationLog::flush();
        QFile::remove(path);
    }
    void TearDown() override
    {
        CalibrationLog::flush();
        QFile::remove(path);
    }
    void writeLines(const QStringList& lines)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((CalibrationLog::header() + lines.join(u'\n') + u'\n').toUtf8());
    }
    static QString step(const char* type, double seconds, const char* outcome = "success",
                        const char* category = "workflow-step")
    {
        return CalibrationLog::formatLine(QStringLiteral("2026-05-30T18:00:00Z"), QString::fromUtf8(category),
                                          QString::fromUtf8(type), seconds, {}, QString::fromUtf8(outcome))
            .chopped(1);
    }

    const QString path = CalibrationLog::filePath();
};

TEST_F(CalibrationLogFile, TheFirstLineComesAfterTheHeader)
{
    EXPECT_EQ(path, VeltorRuntime::applicationSupportDirectory() + QStringLiteral("/Veltor/cal.log"));
    CalibrationLog::record(QStringLiteral("workflow-step"), QStringLiteral("align\tFASTQ"), -3, {},
                           QStringLiteral("failed"));
    CalibrationLog::record(QStringLiteral("operation"), QStringLiteral("export"), 742.349,
                           {{QStringLiteral("threads"), QStringLiteral("8")},
                            {QStringLiteral("inputBytes"), QStringLiteral("18243000000")}},
                           QStringLiteral("success"));
    CalibrationLog::flush();

    const QStringList lines = readAll(path).split(u'\n');
    ASSERT_EQ(lines.size(), 38 + 2 + 1); // header, two lines, the final line feed
    for (int i = 0; i < 38; ++i)
        EXPECT_TRUE(lines.at(i).startsWith(u'#')) << i;
    EXPECT_EQ(lines.at(0), QStringLiteral("# ") + QString(76, u'='));
    EXPECT_EQ(lines.at(37), lines.at(0));
    EXPECT_EQ(lines.at(1), QStringLiteral("# cal.log — Veltor Kalibrierungs-Log  (maschinen- UND KI-lesbar)"));
    for (int i : {7, 23, 29, 34})
        EXPECT_EQ(lines.at(i), QStringLiteral("#")) << i;
    EXPECT_EQ(lines.at(31),
              QStringLiteral("#   ISO8601_TS \\t category \\t type \\t durationSec \\t metricsCSV \\t outcome"));

    const QStringList first = lines.at(38).split(u'\t');
    ASSERT_EQ(first.size(), 6);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(first.at(0))
                    .hasMatch())
        << first.at(0).toStdString();
    EXPECT_EQ(first.mid(1), (QStringList{"workflow-step", "align FASTQ", "0.0", "-", "failed"}));
    EXPECT_EQ(lines.at(39).split(u'\t').mid(1),
              (QStringList{"operation", "export", "742.3", "inputBytes=18243000000,threads=8", "success"}));
    EXPECT_EQ(lines.at(40), QString());

    const QList<CalibrationRecord> records = CalibrationLog::records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(1).metrics.value("threads"), QStringLiteral("8"));
    EXPECT_DOUBLE_EQ(records.at(1).durationSeconds, 742.3);
}

TEST(CalibrationRecord, LinesParseStrictly)
{
    EXPECT_FALSE(CalibrationRecord::fromLine(u"a\tb\tc\t1.0\t-"));               // five fields
    EXPECT_FALSE(CalibrationRecord::fromLine(u"# LEARN 2026-06-01: alles gut")); // comment
    EXPECT_FALSE(CalibrationRecord::fromLine(u"  \t# eingerückt\tb\tc\t1\t-\tx"));
    EXPECT_FALSE(CalibrationRecord::fromLine(u"a\tb\tc\tfast\t-\tsuccess")); // no number
    EXPECT_FALSE(CalibrationRecord::fromLine(u"a\tb\tc\t1.5s\t-\tsuccess"));
    EXPECT_FALSE(CalibrationRecord::fromLine(u"a\tb\tc\tnan\t-\tsuccess"));
    EXPECT_FALSE(CalibrationRecord::fromLine(u" \t "));

    const auto seven = CalibrationRecord::fromLine(u"t\tworkflow-step\tqcCheck\t12\t-\tsuccess\textra");
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->outcome, QStringLiteral("success"));
    EXPECT_TRUE(seven->metrics.isEmpty());

    const auto metrics = CalibrationRecord::fromLine(u"t\tc\ty\t1e3\ta=1,b,c=x=y,,d=\tSUCCESS");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->metrics, (QMap<QString, QString>{{"a", "1"}, {"c", "x=y"}}));
    EXPECT_EQ(metrics->durationSeconds, 1000.0);
    EXPECT_TRUE(metrics->isSuccess());
    EXPECT_FALSE(CalibrationRecord::fromLine(u"t\tc\ty\t1\t-\tsuccess ")->isSuccess()); // no trimming
}

TEST_F(CalibrationLogFile, WeightsComeFromMediansOfSuccessfulSteps)
{
    writeLines({
        step("alignFASTQ", 100),
        step("alignFASTQ", 300),
        step("alignFASTQ", 200),
        step("alignFASTQ", 900),
        step("alignFASTQ", 250),
        step("qcCheck", 0.04),
        step("qcCheck", 0.0),
        step("qcCheck", 0.04),
        step("qcCheck", 99, "failed"),
        step("qcCheck", 99, "cancelled"),
        step("callVariants", 30),
        step("callVariants", 40),
        step("callVariants", 50, "success", "operation"),
        QStringLiteral("kaputte Zeile"),
        QStringLiteral("# LEARN 2026-06-01: Notiz"),
    });
    // alignFASTQ has five samples (median 250); qcCheck three (median 0.04 -> 0.1).
    EXPECT_EQ(WeightCalibrator::calibratedWeights({"alignFASTQ", "qcCheck", "alignFASTQ"}, 3),
              (QList<double>{250.0, 0.1, 250.0}));
    // callVariants has two: nothing is calibrated then.
    EXPECT_FALSE(WeightCalibrator::calibratedWeights({"alignFASTQ", "callVariants"}, 3));
    EXPECT_EQ(WeightCalibrator::calibratedWeights({"callVariants"}, 2), QList<double>{35.0});
    EXPECT_FALSE(WeightCalibrator::calibratedWeights({"ebvVCF"}, 1));

    writeLines({step("qcCheck", 5, "failed"), step("qcCheck", 5, "success", "operation")});
    EXPECT_FALSE(WeightCalibrator::calibratedWeights({"qcCheck"}, 0));
    QFile::remove(path);
    EXPECT_FALSE(WeightCalibrator::calibratedWeights({"qcCheck"}, 0));

    EXPECT_EQ(WeightCalibrator::median({}), 0.0);
    EXPECT_EQ(WeightCalibrator::median({3, 1, 2}), 2.0);
    EXPECT_EQ(WeightCalibrator::median({4, 1, 3, 2}), 2.5);
}

TEST_F(CalibrationLogFile, ALargeFileIsCutToItsNewestLines)
{
    QByteArray content = CalibrationLog::header().toUtf8();
    content += "# LEARN 2026-01-01: alte Notiz\n";
    int count = 0;
    while (content.size() <= CalibrationLog::trimThresholdBytes) {
        ++count;
        content += step("alignFASTQ", count).toUtf8() + '\n';
    }
    content += "# LEARN 2026-06-01: neue Notiz\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ASSERT_GT(count, CalibrationLog::linesKeptByTrim);

    CalibrationLog::record(QStringLiteral("operation"), QStringLiteral("last"), 1, {}, QStringLiteral("success"));
    CalibrationLog::flush();

    const QString text = readAll(path);
    EXPECT_TRUE(text.startsWith(CalibrationLog::header()));
    EXPECT_FALSE(text.contains(QStringLiteral("# LEARN 2026")));
    EXPECT_LT(text.size(), CalibrationLog::trimThresholdBytes);
    const QList<CalibrationRecord> records = CalibrationLog::records();
    ASSERT_EQ(records.size(), CalibrationLog::linesKeptByTrim);
    EXPECT_EQ(records.last().type, QStringLiteral("last"));
    // The oldest kept line is the one 99,999 lines before the end of the old file.
    EXPECT_DOUBLE_EQ(records.first().durationSeconds, count - CalibrationLog::linesKeptByTrim + 2);
}

} // namespace
} // namespace veltor
