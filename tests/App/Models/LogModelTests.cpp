#include "App/Models/LogModel.h"

#include "App/Models/LogEntryFilter.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltor {
namespace {

// A model whose session file lies in a fresh folder of the test root.
class LogModelFixture : public ::testing::Test {
protected:
    LogModelFixture()
        : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/logmodel-XXXXXX"))
        , model(m_dir.path() + QStringLiteral("/logs/veltor_2026-01-02_03-04-05_ABCDEF01.log"))
        , alerts(&model, &LogModel::errorAlertRequested)
    {}
    ~LogModelFixture() override { EXPECT_NO_THROW(model.flushLogFile()); }

    QStringList alertTexts() const
    {
        QStringList texts;
        for (const QList<QVariant>& call : alerts)
            texts.append(call.at(0).toString());
        return texts;
    }

    QTemporaryDir m_dir;
    LogModel model;
    QSignalSpy alerts;
};

LogModel::LogEntry entry(const QString& text, LogLevel level = LogLevel::info)
{
    return LogModel::LogEntry{1, text, level};
}

TEST_F(LogModelFixture, LinesCarryTheTimePrefixAndKeepTheMessageUnchanged)
{
    model.log(QStringLiteral("  zwei Zeilen\nzweite  "));
    ASSERT_EQ(model.consoleLines().size(), 1);
    const LogModel::LogEntry& line = model.consoleLines().first();
    static const QRegularExpression format(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] )"));
    EXPECT_TRUE(format.match(line.text).hasMatch()) << line.text.toStdString();
    EXPECT_TRUE(line.text.endsWith(QStringLiteral("]   zwei Zeilen\nzweite  ")));
    EXPECT_EQ(line.id, 1);
    EXPECT_EQ(line.level, LogLevel::info);
    EXPECT_EQ(model.runLogBuffer(), QStringList{line.text});
}

TEST_F(LogModelFixture, DebugLinesSkipTheConsoleButReachCaptureAndFile)
{
    model.log(QStringLiteral("eins"));
    model.log(QStringLiteral("intern"), LogLevel::debug);
    model.log(QStringLiteral("zwei"), LogLevel::warn);
    ASSERT_EQ(model.consoleLines().size(), 2);
    EXPECT_EQ(model.consoleLines().at(1).id, 2) << "a debug line consumes no id";
    EXPECT_EQ(model.logIDCounter(), 2);
    EXPECT_EQ(model.runLogBuffer().size(), 3);
    const QString session = model.completeSessionLog();
    EXPECT_EQ(session.count(QLatin1Char('\n')), 3);
    EXPECT_TRUE(session.contains(QStringLiteral("] intern\n")));
}

TEST_F(LogModelFixture, NotPersistedLinesStayOutOfTheFile)
{
    model.log(QStringLiteral("nur Konsole"), LogLevel::info, false, false);
    model.log(QStringLiteral("Datei"));
    const QString session = model.completeSessionLog();
    EXPECT_FALSE(session.contains(QStringLiteral("nur Konsole")));
    EXPECT_TRUE(session.endsWith(QStringLiteral("] Datei\n")));
    EXPECT_EQ(model.consoleLines().size(), 2);
}

TEST_F(LogModelFixture, ConsoleKeepsTheNewest500AndCaptureTheNewest2000)
{
    for (int i = 1; i <= 2001; ++i)
        model.log(QString::number(i), LogLevel::info, false, false);
    ASSERT_EQ(model.consoleLines().size(), 500);
    EXPECT_EQ(model.consoleLines().first().message(), QStringLiteral("1502"));
    EXPECT_EQ(model.consoleLines().first().id, 1502);
    EXPECT_EQ(model.consoleLines().last().id, 2001);
    EXPECT_EQ(model.logsSinceLastClear(), 2001) << "the cap does not reduce the count";
    ASSERT_EQ(model.runLogBuffer().size(), 2000);
    EXPECT_TRUE(model.runLogBuffer().first().endsWith(QStringLiteral("] 2")));
    EXPECT_EQ(model.runLogDroppedLines(), 1);
}

TEST_F(LogModelFixture, ClearLogEmptiesOnlyTheConsole)
{
    QSignalSpy generation(&model, &LogModel::consoleClearGenerationChanged);
    QSignalSpy since(&model, &LogModel::logsSinceLastClearChanged);
    model.clearLog();
    EXPECT_EQ(model.consoleClearGeneration(), 1) << "also on an empty console";
    EXPECT_EQ(since.size(), 0) << "no change, no notification";

    model.log(QStringLiteral("a"));
    model.log(QStringLiteral("b"));
    model.clearLog();
    EXPECT_TRUE(model.consoleLines().isEmpty());
    EXPECT_EQ(model.logsSinceLastClear(), 0);
    EXPECT_EQ(model.consoleClearGeneration(), 2);
    EXPECT_EQ(generation.size(), 2);
    EXPECT_EQ(model.runLogBuffer().size(), 2);
    model.log(QStringLiteral("c"));
    EXPECT_EQ(model.consoleLines().first().id, 3) << "ids continue after a clear";
}

TEST_F(LogModelFixture, LogOutputLogsEachNonEmptyLineIndented)
{
    model.logOutput(QStringLiteral("a\n\n \t b \t\n"));
    ASSERT_EQ(model.consoleLines().size(), 2);
    EXPECT_EQ(model.consoleLines().at(0).message(), QStringLiteral("a"));
    EXPECT_EQ(model.consoleLines().at(1).message(), QStringLiteral("b"));
    EXPECT_TRUE(model.consoleLines().at(0).text.endsWith(QStringLiteral("]   a")));
    EXPECT_TRUE(model.consoleLines().at(1).text.endsWith(QStringLiteral("   b")));
}

TEST_F(LogModelFixture, OnlyExactFehlerOrLevelErrorRaisesTheAlert)
{
    struct Case {
        QString message;
        LogLevel level;
        std::optional<QString> alert;
    };
    const QList<Case> cases{
        {QStringLiteral("  [Fehler] Datei fehlt  "), LogLevel::info, QStringLiteral(" Datei fehlt")},
        {QStringLiteral("[fehler] Datei fehlt"), LogLevel::info, std::nullopt},
        {QStringLiteral("[FEHLER] Datei fehlt"), LogLevel::info, std::nullopt},
        {QStringLiteral("❌ kaputt"), LogLevel::info, std::nullopt},
        {QStringLiteral("Error: kaputt"), LogLevel::warn, std::nullopt},
        {QStringLiteral("  schlicht  \n"), LogLevel::error, QStringLiteral("schlicht")},
        {QStringLiteral("[Fehler]x"), LogLevel::error, QStringLiteral("x")},
        {QStringLiteral("davor [Fehler] x"), LogLevel::info, std::nullopt},
    };
    for (const Case& c : cases) {
        alerts.clear();
        model.log(c.message, c.level, false, false);
        if (c.alert)
            EXPECT_EQ(alertTexts(), QStringList{*c.alert}) << c.message.toStdString();
        else
            EXPECT_TRUE(alerts.isEmpty()) << c.message.toStdString();
    }
}

TEST(LogEntry, MessageDropsOnlyTheFirstTimeBracket)
{
    EXPECT_EQ(entry(QStringLiteral("[12:00:01.500]  \t hallo ")).message(), QStringLiteral("hallo"));
    EXPECT_EQ(entry(QStringLiteral("[12:00:01.500] [11:00:00.000] x")).message(), QStringLiteral("[11:00:00.000] x"));
    EXPECT_EQ(entry(QStringLiteral(" [abc] x ")).message(), QStringLiteral("[abc] x"));
    EXPECT_EQ(entry(QStringLiteral("[12.5] x")).message(), QStringLiteral("[12.5] x")) << "needs a colon";
    EXPECT_EQ(entry(QStringLiteral("[] x")).message(), QStringLiteral("[] x"));
}

TEST(LogEntry, MarkersAsTable)
{
    enum Mark { none, warning, error };
    struct Case {
        QString message;
        LogLevel level;
        Mark mark;
    };
    const QString sign = QString(QChar(0x26A0));
    const QString signEmoji = sign + QChar(0xFE0F);
    const QList<Case> cases{
        {QStringLiteral("alles gut"), LogLevel::info, none},
        {QStringLiteral("alles gut"), LogLevel::warn, warning},
        {QStringLiteral("alles gut"), LogLevel::error, error},
        {QStringLiteral("alles gut"), LogLevel::debug, none},
        {QStringLiteral("[Fehler] x"), LogLevel::info, error},
        {QStringLiteral("[FEHLER] x"), LogLevel::info, error},
        {QStringLiteral("❌ x"), LogLevel::info, error},
        {QStringLiteral("ERROR: x"), LogLevel::info, error},
        {QStringLiteral("[Error] x"), LogLevel::info, error},
        {QStringLiteral("error x"), LogLevel::info, none},
        {QStringLiteral("❌ x"), LogLevel::warn, error},
        {signEmoji + QStringLiteral(" x"), LogLevel::info, warning},
        {sign + QStringLiteral(" x"), LogLevel::info, warning},
        {QStringLiteral("[Warnung] x"), LogLevel::info, warning},
        {QStringLiteral("Warning: x"), LogLevel::info, warning},
        {QStringLiteral("[WARNING] x"), LogLevel::info, warning},
        {QStringLiteral("[W::hts_idx_load3] index older"), LogLevel::info, warning},
        {QStringLiteral("[w::x] y"), LogLevel::info, warning},
        {QStringLiteral("[E::x] y"), LogLevel::info, none},
        {QStringLiteral("[Warnung] x"), LogLevel::error, error},
        {QStringLiteral("x ⚠ y"), LogLevel::info, none},
    };
    for (const Case& c : cases) {
        const LogModel::LogEntry e = entry(QStringLiteral("[09:08:07.006] ") + c.message, c.level);
        EXPECT_EQ(e.isError(), c.mark == error) << c.message.toStdString();
        EXPECT_EQ(e.isWarning(), c.mark == warning) << c.message.toStdString();
    }
}

TEST(LogEntryFilter, LevelAndWordsIgnoringCaseAndDiacritics)
{
    const QList<LogModel::LogEntry> entries{
        {1, QStringLiteral("[10:00:00.000] Größe der Datei geprüft"), LogLevel::info},
        {2, QStringLiteral("[10:00:01.000] ⚠ Datei groß"), LogLevel::info},
        {3, QStringLiteral("[10:00:02.000] [fehler] Datei fehlt"), LogLevel::warn},
        {4, QStringLiteral("[10:00:03.000] kaputt"), LogLevel::error},
    };
    const auto ids = [](const QList<LogModel::LogEntry>& list) {
        QList<qint64> result;
        for (const auto& e : list)
            result.append(e.id);
        return result;
    };
    EXPECT_EQ(ids(LogEntryFilters::apply(LogEntryFilter::all, entries, QStringLiteral("  "))),
              (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(ids(LogEntryFilters::apply(LogEntryFilter::all, entries, QStringLiteral("GEPRUFT  datei"))),
              (QList<qint64>{1}));
    EXPECT_EQ(ids(LogEntryFilters::apply(LogEntryFilter::all, entries, QStringLiteral("10:00:0"))),
              (QList<qint64>{1, 2, 3, 4}))
        << "the time prefix is searched too";
    EXPECT_EQ(ids(LogEntryFilters::apply(LogEntryFilter::warnings, entries, QString())), (QList<qint64>{2}));
    EXPECT_EQ(ids(LogEntryFilters::apply(LogEntryFilter::errors, entries, QString())), (QList<qint64>{3, 4}));
    EXPECT_EQ(ids(LogEntryFilters::apply(LogEntryFilter::errors, entries, QStringLiteral("datei"))),
              (QList<qint64>{3}));
    EXPECT_EQ(toRaw(LogEntryFilter::warnings), "warnings");
    EXPECT_FALSE(LogEntryFilters::title(LogEntryFilter::errors).startsWith(QStringLiteral("⟦")));
}

TEST_F(LogModelFixture, CaptureWithTruncationNoticeThenEmpty)
{
    model.log(QStringLiteral("vorher"), LogLevel::info, false, false);
    model.startRunCapture();
    EXPECT_TRUE(model.runLogBuffer().isEmpty());
    for (int i = 1; i <= 2500; ++i)
        model.log(QString::number(i), LogLevel::debug, false, false);
    const QStringList lines = model.captureRunLog().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2001);
    EXPECT_EQ(lines.first(),
              QStringLiteral("[Protokollauszug gekürzt: 500 frühere Zeilen ausgelassen. Vollständige Session über "
                             "den Protokoll-Export, Datei: ")
                  + model.logFileURL() + QLatin1Char(']'));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("] 501")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("] 2500")));
    EXPECT_EQ(model.captureRunLog(), QString());
    EXPECT_EQ(model.runLogDroppedLines(), 0);

    model.log(QStringLiteral("a"), LogLevel::info, false, false);
    model.log(QStringLiteral("b"), LogLevel::info, false, false);
    const QString small = model.captureRunLog();
    EXPECT_EQ(small.count(QLatin1Char('\n')), 1) << "no notice, no final line feed";
}

TEST(LogModelRunSummary, Durations)
{
    EXPECT_EQ(LogModel::durationText(59.9), QStringLiteral("59 s"));
    EXPECT_EQ(LogModel::durationText(60), QStringLiteral("1 min 0 s"));
    EXPECT_EQ(LogModel::durationText(125.9), QStringLiteral("2 min 5 s"));
    EXPECT_EQ(LogModel::durationText(-5.5), QStringLiteral("-5 s"));
    const QString unavailable = l10n(QStringLiteral("logs.durationUnavailable"));
    EXPECT_EQ(LogModel::durationText(std::numeric_limits<double>::infinity()), unavailable);
    EXPECT_EQ(LogModel::durationText(std::nan("")), unavailable);
    EXPECT_EQ(LogModel::durationText(1e19), unavailable);
    EXPECT_EQ(LogModel::durationText(-1e19), unavailable);
}

TEST(LogModelRunSummary, TextWithAndWithoutSettings)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString separator(62, QChar(0x2500));
    const QString credit =
        QStringLiteral("Erstellt von Veltor App (Kestrix) · ") + QLatin1String(LogModel::makerWebAddress);

    EXPECT_EQ(
        LogModel::runSummaryText(QStringLiteral("Varianten"), QStringLiteral("a/b:c"), {}, QStringLiteral("Erfolg"),
                                 125.9, now),
        QStringList({QStringLiteral("Veltor: Varianten"), separator,
                     QStringLiteral("Datum:          2026-03-04 05:06:07"), QStringLiteral("Probe:          a/b:c"),
                     QString(), separator, QStringLiteral("Ergebnis:       Erfolg"),
                     QStringLiteral("Dauer:          2 min 5 s"), separator, credit})
                .join(QLatin1Char('\n'))
            + QLatin1Char('\n'));

    const QList<LogModel::RunSummaryEntry> settings{{QStringLiteral("Referenzgenom Build"), QStringLiteral("GRCh38")},
                                                    {QStringLiteral("Threads"), QStringLiteral("8")}};
    ASSERT_EQ(settings.first().label.size(), 19);
    const QStringList lines = LogModel::runSummaryText(QStringLiteral("T"), QStringLiteral("S"), settings,
                                                       QStringLiteral("Fehler: x"), 3, now)
                                  .split(QLatin1Char('\n'));
    // Column 21 (19 + 2): "Datum:" and the rest follow the widest label.
    EXPECT_EQ(lines.at(2),
              QStringLiteral("Datum:") + QString(15, QLatin1Char(' ')) + QStringLiteral("2026-03-04 05:06:07"));
    EXPECT_EQ(lines.at(5), QStringLiteral("Einstellungen"));
    EXPECT_EQ(lines.at(6), separator);
    EXPECT_EQ(lines.at(7), QStringLiteral("Referenzgenom Build: GRCh38"));
    EXPECT_EQ(lines.at(8), QStringLiteral("Threads:") + QString(13, QLatin1Char(' ')) + QStringLiteral("8"));
    EXPECT_EQ(lines.at(9), QString());
    EXPECT_EQ(lines.at(10), separator);
    EXPECT_EQ(lines.at(11), QStringLiteral("Ergebnis:") + QString(12, QLatin1Char(' ')) + QStringLiteral("Fehler: x"));
}

TEST(LogModelRunSummary, FileNameIsSafeAndShort)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString name = LogModel::runSummaryFileName(QStringLiteral("a/b:c"), now);
    static const QRegularExpression pattern(QStringLiteral(
        "^a_b_c_veltor_2026-03-04_05-06_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$"));
    EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
    const QString longName = LogModel::runSummaryFileName(QString(60, QLatin1Char('x')), now);
    EXPECT_TRUE(longName.startsWith(QString(50, QLatin1Char('x')) + QStringLiteral("_veltor_")));
    EXPECT_NE(LogModel::runSummaryFileName(QStringLiteral("s"), now),
              LogModel::runSummaryFileName(QStringLiteral("s"), now));
}

TEST_F(LogModelFixture, RunSummaryIsWrittenIntoTheOutputFolderOrWarns)
{
    const QString output = m_dir.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(output));
    model.writeRunSummary(QStringLiteral("Alignment"), QStringLiteral("NA12878:1"), output,
                          {{QStringLiteral("Preset"), QStringLiteral("WGS")}}, QStringLiteral("Erfolg"), 61);
    const QStringList files = QDir(output).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("NA12878_1_veltor_")));
    QFile file(output + u'/' + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Veltor: Alignment\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nProbe:          NA12878:1\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nDauer:          1 min 1 s\n")));
    EXPECT_EQ(model.consoleLines().last().message(), QStringLiteral("📋 Run-Zusammenfassung: ") + files.first());

    model.writeRunSummary(QStringLiteral("A"), QStringLiteral("S"), m_dir.path() + QStringLiteral("/missing"), {},
                          QStringLiteral("Erfolg"), 1);
    const LogModel::LogEntry last = model.consoleLines().last();
    EXPECT_TRUE(
        last.message().startsWith(QStringLiteral("[Warnung] Run-Zusammenfassung konnte nicht geschrieben werden: ")));
    EXPECT_TRUE(last.isWarning());
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/missing")));
}

TEST_F(LogModelFixture, WriteDataFileReportsFailureThroughTheAlert)
{
    const QString target = m_dir.path() + QStringLiteral("/daten.txt");
    EXPECT_TRUE(model.writeDataFile(QStringLiteral("ä\n"), target));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xC3\xA4\n"));
    EXPECT_TRUE(model.consoleLines().isEmpty()) << "success logs nothing";

    EXPECT_FALSE(model.writeDataFile(QStringLiteral("x"), m_dir.path() + QStringLiteral("/nope/daten.txt")));
    ASSERT_EQ(model.consoleLines().size(), 1);
    EXPECT_TRUE(model.consoleLines().first().text.contains(
        QStringLiteral("]   [Fehler] Datei-Schreib fehlgeschlagen (daten.txt): ")));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alertTexts().first().startsWith(QStringLiteral(" Datei-Schreib fehlgeschlagen (daten.txt): ")));
}

} // namespace
} // namespace veltor
