#include "Models/RunRecord.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace veltor {
namespace {

RunRecord sample(const QString& log = {}, std::optional<QString> runId = std::nullopt)
{
    return RunRecord(QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                     QStringLiteral("NA12878"), 7322.5, 1.25, true, QStringLiteral("success"), RunType::haplogroup, log,
                     {{QStringLiteral("bwa mem"), 2, 100.5, 60.25}}, std::move(runId));
}

QJsonObject required()
{
    return {{"id", "0F2A7C1E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"},
            {"date", 721'692'800.0},
            {"sampleName", "S1"},
            {"durationSeconds", 61},
            {"outcome", "failed"}};
}

TEST(RunRecord, WritesEveryFieldAndReadsItBack)
{
    const RunRecord record = sample(QStringLiteral("log"), QStringLiteral("run-7"));
    const QJsonObject written = record.toJson();
    EXPECT_EQ(written.value("id").toString(), json::uuidText(record.id()));
    EXPECT_EQ(written.value("date").toDouble(), 1'700'000'000.0 - 978'307'200.0);
    EXPECT_EQ(written.value("runType").toString(), QStringLiteral("Haplogruppe"));
    EXPECT_EQ(written.value("runId").toString(), QStringLiteral("run-7"));
    EXPECT_EQ(RunRecord::fromJson(written), record);

    const QJsonObject withoutRunId = sample().toJson();
    EXPECT_FALSE(withoutRunId.contains("runId"));
    EXPECT_EQ(withoutRunId.size(), 10);
}

TEST(RunRecord, LaterFieldsTakeTheirDefaultsWhenMissingOrUnreadable)
{
    const RunRecord minimal = RunRecord::fromJson(required());
    EXPECT_EQ(minimal.avgBatchTimeSec(), 0.0);
    EXPECT_FALSE(minimal.tempPathIsInternal());
    EXPECT_EQ(minimal.runType(), RunType::alignment);
    EXPECT_TRUE(minimal.runLog().isEmpty());
    EXPECT_TRUE(minimal.performanceSummary().isEmpty());
    EXPECT_FALSE(minimal.runId());

    QJsonObject odd = required();
    odd.insert("runType", "Unbekannt");
    odd.insert("avgBatchTimeSec", "schnell");
    odd.insert("tempPathIsInternal", 1);
    odd.insert("runId", 42);
    odd.insert(
        "performanceSummary",
        QJsonArray{
            QJsonObject{{"displayName", "a"}, {"count", 1}, {"totalElapsedSeconds", 1}, {"slowestElapsedSeconds", 1}},
            QJsonObject{{"displayName", "b"}}});
    const RunRecord oddRecord = RunRecord::fromJson(odd);
    EXPECT_EQ(oddRecord.runType(), RunType::alignment);
    EXPECT_EQ(oddRecord.avgBatchTimeSec(), 0.0);
    EXPECT_FALSE(oddRecord.tempPathIsInternal());
    EXPECT_FALSE(oddRecord.runId());
    EXPECT_TRUE(oddRecord.performanceSummary().isEmpty()); // one bad entry costs the list

    for (const char* key : {"id", "date", "sampleName", "durationSeconds", "outcome"}) {
        QJsonObject missing = required();
        missing.remove(QLatin1StringView(key));
        EXPECT_THROW(RunRecord::fromJson(missing), JsonDecodeError) << key;
    }
}

TEST(RunRecord, SuccessAndLabels)
{
    const auto withOutcome = [](const char* outcome, double seconds = 0) {
        QJsonObject object = required();
        object.insert("outcome", outcome);
        object.insert("durationSeconds", seconds);
        return RunRecord::fromJson(object);
    };
    const Language previous = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::german);
    EXPECT_TRUE(withOutcome(" Success\n").isSuccess());
    EXPECT_TRUE(withOutcome("ERFOLG").isSuccess());
    EXPECT_FALSE(withOutcome("failed").isSuccess());
    EXPECT_EQ(withOutcome("success").outcomeLabel(), l10n("misc.success"));
    EXPECT_EQ(withOutcome("abgebrochen").outcomeLabel(), QStringLiteral("abgebrochen"));
    Localization::setInterfaceLanguage(Language::english);
    EXPECT_TRUE(withOutcome("success").isSuccess());
    EXPECT_EQ(withOutcome("success").outcomeLabel(), QStringLiteral("Success"));
    Localization::setInterfaceLanguage(previous);

    const std::pair<double, const char*> durations[] = {
        {0, "0s"}, {59.9, "59s"}, {61, "1m 1s"}, {3599, "59m 59s"}, {3600, "1h 0m"}, {7322, "2h 2m"}, {1e300, ""},
    };
    for (const auto& [seconds, label] : durations) {
        const QString shown = withOutcome("x", seconds).durationLabel();
        if (*label)
            EXPECT_EQ(shown, QLatin1StringView(label)) << seconds;
        else
            EXPECT_TRUE(shown.endsWith(u'm')) << "an absurd duration still gives a label";
    }

    const QDateTime local(QDate(2024, 3, 5), QTime(7, 9));
    const RunRecord dated(QUuid::createUuid(), local, "s", 1, 0, false, "success", RunType::other, {}, {}, {});
    EXPECT_EQ(dated.dateLabel(), QStringLiteral("05.03. 07:09"));
}

TEST(RunRecord, TheHomeFolderBecomesATilde)
{
    const QString home = VeltorRuntime::homeDirectory();
    const RunRecord record = sample(QStringLiteral("bwa mem %1/ref.fa %1/reads.fq\n").arg(home));
    EXPECT_EQ(record.runLog(), QStringLiteral("bwa mem ~/ref.fa ~/reads.fq\n"));

    const QStringList homes{QStringLiteral("/home/al"), QStringLiteral("/")};
    const std::pair<const char*, const char*> cases[] = {
        {"/home/al", "~"},
        {"cd /home/al && ls /home/al/data", "cd ~ && ls ~/data"},
        {"'/home/al/x'", "'~/x'"},
        {"/home/alice/x", "/home/alice/x"},   // another user's folder
        {"/mnt/home/al/x", "/mnt/home/al/x"}, // another path that contains it
        {"/home/al.bak", "/home/al.bak"},
        {"kein Pfad", "kein Pfad"},
    };
    for (const auto& [log, expected] : cases)
        EXPECT_EQ(RunRecord::redactLog(QString::fromUtf8(log), homes), QString::fromUtf8(expected)) << log;

    // A stored log is read as it is.
    QJsonObject stored = required();
    stored.insert("runLog", home + "/x");
    EXPECT_EQ(RunRecord::fromJson(stored).runLog(), home + "/x");
}

} // namespace
} // namespace veltor
