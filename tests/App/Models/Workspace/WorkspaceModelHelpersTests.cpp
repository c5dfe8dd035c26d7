#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Settings/PreferencesState.h"
#include "Services/Core/Localization.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor {
namespace {

class WorkspaceHelpers : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = test.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
};

// A complete report; `replace` swaps one fragment for another.
QByteArray fastpReport(const QByteArray& from = {}, const QByteArray& to = {})
{
    QByteArray report = R"({
      "summary": {
        "before_filtering": {"total_reads": 2000, "total_bases": 1500000, "q20_rate": 0.9734, "q30_rate": 1},
        "after_filtering": {"total_reads": 1900, "total_bases": 999, "q20_rate": 0.99, "q30_rate": 0.5}
      },
      "filtering_result": {"passed_filter_reads": 1900, "low_quality_reads": 60, "too_short_reads": 30,
                           "too_many_N_reads": 10},
      "duplication": {"rate": 0.0123},
      "adapter_cutting": {"adapter_trimmed_reads": 1234567, "adapter_trimmed_bases": 1000}
    })";
    if (!from.isEmpty())
        report.replace(from, to);
    return report;
}

TEST_F(WorkspaceHelpers, FastpReportIsSummarised)
{
    const auto summary = WorkspaceModel::parseFastpJSON(write(QStringLiteral("fastp.json"), fastpReport()));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->readsBefore, 2000);
    EXPECT_EQ(summary->readsAfter, 1900);
    EXPECT_EQ(summary->basesBeforeHuman, QStringLiteral("1.5 Mb"));
    EXPECT_EQ(summary->basesAfterHuman, QStringLiteral("999 b"));
    EXPECT_EQ(summary->passedPercent, QStringLiteral("95.00% passed"));
    EXPECT_EQ(summary->q20Before, QStringLiteral("97.34%"));
    EXPECT_EQ(summary->q30Before, QStringLiteral("100.00%"));
    EXPECT_EQ(summary->q30After, QStringLiteral("50.00%"));
    EXPECT_EQ(summary->duplicationRate, QStringLiteral("1.23%"));
    EXPECT_EQ(summary->adapterLine, QLocale().toString(qint64(1234567)) + QStringLiteral(" reads, 1 Kb getrimmt"));
    EXPECT_EQ(summary->passed, 1900);
    EXPECT_EQ(summary->lowQuality, 60);
    EXPECT_EQ(summary->tooShort, 30);
    EXPECT_EQ(summary->tooManyN, 10);
}

TEST_F(WorkspaceHelpers, FastpReportValueRules)
{
    struct Case {
        const char* what;
        QByteArray from, to;
        std::function<void(const std::optional<FastpSummary>&)> check;
    };
    const auto absent = [](const std::optional<FastpSummary>& s) { EXPECT_FALSE(s.has_value()); };
    const Case cases[] = {
        {"after_filtering missing",
         R"("after_filtering": {"total_reads": 1900, "total_bases": 999, "q20_rate": 0.99, "q30_rate": 0.5})",
         R"("other": {})", absent},
        {"reads as text", R"("total_reads": 2000)", R"("total_reads": "2000")", absent},
        {"reads as fraction", R"("total_reads": 2000)", R"("total_reads": 2000.5)", absent},
        {"negative count", R"("too_short_reads": 30)", R"("too_short_reads": -1)", absent},
        {"boolean count", R"("too_short_reads": 30)", R"("too_short_reads": true)", absent},
        {"fractional adapter bases", R"("adapter_trimmed_bases": 1000)", R"("adapter_trimmed_bases": 1.5)", absent},
        {"no adapter section", R"("adapter_cutting")", R"("other_section")",
         [](const auto& s) {
             ASSERT_TRUE(s);
             EXPECT_FALSE(s->adapterLine.has_value());
         }},
        {"nothing trimmed", R"("adapter_trimmed_reads": 1234567, "adapter_trimmed_bases": 1000)",
         R"("adapter_trimmed_reads": 0, "adapter_trimmed_bases": 0)",
         [](const auto& s) {
             ASSERT_TRUE(s);
             EXPECT_FALSE(s->adapterLine.has_value());
         }},
        {"bases only", R"("adapter_trimmed_reads": 1234567, "adapter_trimmed_bases": 1000)",
         R"("adapter_trimmed_reads": 0, "adapter_trimmed_bases": 5)",
         [](const auto& s) {
             ASSERT_TRUE(s);
             EXPECT_EQ(s->adapterLine, QStringLiteral("0 reads, 5 b getrimmt"));
         }},
        {"rate above 1", R"("q20_rate": 0.9734)", R"("q20_rate": 1.2)",
         [](const auto& s) {
             ASSERT_TRUE(s);
             EXPECT_EQ(s->q20Before, QString());
         }},
        {"rate as boolean", R"("q20_rate": 0.9734)", R"("q20_rate": true)",
         [](const auto& s) {
             ASSERT_TRUE(s);
             EXPECT_EQ(s->q20Before, QString());
         }},
        {"no reads before", R"("total_reads": 2000, "total_bases": 1500000)",
         R"("total_reads": 0, "total_bases": 1000000000)",
         [](const auto& s) {
             ASSERT_TRUE(s);
             EXPECT_EQ(s->passedPercent, QString());
             EXPECT_EQ(s->basesBeforeHuman, QStringLiteral("1.00 Gb"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray report = fastpReport(c.from, c.to);
        ASSERT_NE(report, fastpReport()) << "fragment not found";
        c.check(WorkspaceModel::parseFastpJSON(write(QStringLiteral("case.json"), report)));
    }
    EXPECT_FALSE(WorkspaceModel::parseFastpJSON(write(QStringLiteral("bad.json"), "{not json")));
    EXPECT_FALSE(WorkspaceModel::parseFastpJSON(write(QStringLiteral("array.json"), "[1, 2]")));
    EXPECT_FALSE(WorkspaceModel::parseFastpJSON(test.file(QStringLiteral("missing.json"))));
    EXPECT_FALSE(WorkspaceModel::parseFastpJSON(test.path())); // a folder
    const QString fifo = test.file(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(WorkspaceModel::parseFastpJSON(fifo)); // at once, never waiting for a writer
}

TEST_F(WorkspaceHelpers, FileSizeText)
{
    struct Case {
        qint64 bytes;
        QString text;
    };
    const Case cases[] = {{0, "0 B"},     {1023, "1023 B"},  {1024, "1 KB"},
                          {1536, "2 KB"}, {1048576, "1 MB"}, {1610612736, "1.50 GB"}};
    for (const Case& c : cases) {
        const QString path = test.file(QStringLiteral("sized"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(c.bytes)); // sparse: no disk space needed
        file.close();
        EXPECT_EQ(WorkspaceModel::fileSizeMB(path), c.text) << c.bytes;
    }
    EXPECT_EQ(WorkspaceModel::fileSizeMB(test.file(QStringLiteral("missing"))), QStringLiteral("n/a"));
}

TEST_F(WorkspaceHelpers, ToolMessages)
{
    const std::runtime_error error("exec failed");
    const QString launch = WorkspaceModel::workspaceToolLaunchFailureMessage(QStringLiteral("bcftools"), error);
    EXPECT_TRUE(launch.startsWith(QStringLiteral("bcftools ")));
    EXPECT_FALSE(launch.contains(QStringLiteral("exec failed"))); // logged separately
    EXPECT_FALSE(launch.contains(QStringLiteral("⟦")));
    ProcessRunner::Result failed(QString(), QStringLiteral("boom"), 1, false, false);
    EXPECT_EQ(WorkspaceModel::workspaceToolFailureMessage(QStringLiteral("tabix"), failed),
              TechnicalToolFailurePresentation::failureMessage(QStringLiteral("tabix"), failed));
}

TEST_F(WorkspaceHelpers, StoragePreflightChecksTheWorkingFolders)
{
    WorkspaceModel workspace(*defaults);
    const QString tmp = test.file(QStringLiteral("tmp"));
    const QString out = test.file(QStringLiteral("out"));
    QDir().mkpath(tmp);
    QDir().mkpath(out);
    workspace.setTempDirectory(tmp);
    QStringList asked;
    const auto capacity = [&](const QString& folder) -> std::optional<qint64> {
        asked << folder;
        return 5LL * 1073741824;
    };
    // Without an output folder only the temporary folder's volume is checked.
    StorageReservePreflightResult result = workspace.storageReservePreflight(4, capacity);
    EXPECT_EQ(asked, QStringList{tmp});
    EXPECT_EQ(result.status, StorageReservePreflightResult::Status::sufficient);

    asked.clear();
    workspace.setOutputDirectory(out);
    AppModel app(*defaults);
    app.prefs().setMinimumFreeStorageGB(6); // used when no minimum is given
    workspace.setAppModel(&app);
    result = workspace.storageReservePreflight(std::nullopt, capacity);
    EXPECT_EQ(asked, (QStringList{out, tmp}));
    EXPECT_EQ(result.status, StorageReservePreflightResult::Status::belowReserve);
}

TEST_F(WorkspaceHelpers, PickFileRefusesWhitespaceAndFiltersThePanel)
{
    WorkspaceModel workspace(*defaults);
    AppModel app(*defaults);
    workspace.setAppModel(&app);
    std::optional<QUrl> answer;
    std::optional<WorkspaceModel::FilePanelRequest> shown;
    bool called = false;
    const auto pick = [&](const QStringList& types, const QStringList& extensions) {
        called = false;
        workspace.pickFile(QStringLiteral("BAM wählen"), types, extensions, test.path(), [&](std::optional<QUrl> url) {
            called = true;
            answer = url;
        });
        EXPECT_FALSE(called); // always asynchronous
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return called;
        }));
    };

    // No panel installed: as if cancelled.
    pick({}, {QStringLiteral("bam")});
    EXPECT_FALSE(answer.has_value());

    std::optional<QUrl> panelAnswer;
    workspace.setFilePanelHook([&](const WorkspaceModel::FilePanelRequest& request, auto chosen) {
        shown = request;
        chosen(panelAnswer);
    });
    const QString good = test.file(QStringLiteral("S1.bam"));
    panelAnswer = QUrl::fromLocalFile(good);
    pick({}, {QStringLiteral("bam"), QStringLiteral("cram"), QStringLiteral("bad ext")});
    EXPECT_EQ(answer, QUrl::fromLocalFile(good));
    EXPECT_EQ(shown->message, QStringLiteral("BAM wählen"));
    EXPECT_EQ(shown->nameFilters, (QStringList{"*.bam", "*.cram"}));
    EXPECT_EQ(shown->initialDirectory, test.path());

    // Type names win over extensions; nothing usable leaves the panel unfiltered.
    pick({QStringLiteral("application/gzip")}, {QStringLiteral("bam")});
    EXPECT_TRUE(shown->nameFilters.contains(QStringLiteral("*.gz")));
    EXPECT_FALSE(shown->nameFilters.contains(QStringLiteral("*.bam")));
    pick({}, {QStringLiteral(""), QStringLiteral("a b")});
    EXPECT_TRUE(shown->nameFilters.isEmpty());

    // A path with a blank, directly or through a link, is refused with the alert.
    const QString blank = test.file(QStringLiteral("my data/S1.bam"));
    panelAnswer = QUrl::fromLocalFile(blank);
    pick({}, {});
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(app.pendingErrorAlert(), l10n("path.whitespaceNotAllowedFormat", blank));
    app.setPendingErrorAlert(std::nullopt);
    QDir().mkpath(test.file(QStringLiteral("real folder")));
    ASSERT_TRUE(QFile::link(test.file(QStringLiteral("real folder")), test.file(QStringLiteral("linked"))));
    const QString linked = test.file(QStringLiteral("linked/S1.bam"));
    panelAnswer = QUrl::fromLocalFile(linked);
    pick({}, {});
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(app.pendingErrorAlert(), l10n("path.whitespaceNotAllowedFormat", linked));

    // A cancelled panel: none, no message.
    app.setPendingErrorAlert(std::nullopt);
    panelAnswer.reset();
    pick({}, {});
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(app.pendingErrorAlert().has_value());
}

} // namespace
} // namespace veltor
