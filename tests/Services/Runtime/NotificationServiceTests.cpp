#include "Services/Runtime/NotificationService.h"

#include "Platform/ApplicationActivity.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace veltor;
using Event = VeltorNotificationEvent;

namespace {

// Records what would reach the desktop; answers each request with `failWith`.
class RecordingCenter final : public NotificationCenter {
public:
    void add(const Request& request, Completion completion) override
    {
        requests.append(request);
        if (completion)
            completion(failWith);
    }

    QList<Request> requests;
    std::optional<QString> failWith;
};

// Collects the messages of one logging category while alive.
class LogCapture {
public:
    explicit LogCapture(const char* category)
    {
        s_category = category;
        s_messages.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static const QStringList& messages() { return s_messages; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && s_category == context.category)
            s_messages.append(message);
    }
    static inline QByteArray s_category;
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

class NotificationServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedLanguage = Localization::interfaceLanguage();
        Localization::setInterfaceLanguage(Language::german);
        m_previous = NotificationService::setNotificationCenter(center);
        ApplicationActivity::setQuery([this] { return applicationActive; });
    }
    void TearDown() override
    {
        ApplicationActivity::setQuery({});
        NotificationService::setNotificationCenter(m_previous);
        Localization::setInterfaceLanguage(m_savedLanguage);
    }

    static QList<Event> allEvents()
    {
        return {Event::PipelineComplete{90, QStringLiteral("S1")}, Event::PipelineFailed{QStringLiteral("S1")},
                Event::PipelineCancelled{QStringLiteral("S1")}, Event::ReportReady{QStringLiteral("S1")},
                Event::ReportIncomplete{QStringLiteral("S1")}};
    }

    static QString bodyOf(const Event& event, bool includeSample = true)
    {
        return NotificationService::makeContent(event, {includeSample, false}, false).body;
    }

    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
    bool applicationActive = false;

private:
    std::shared_ptr<NotificationCenter> m_previous;
    Language m_savedLanguage = Language::german;
};

} // namespace

TEST_F(NotificationServiceTest, SwitchesDecideWhichEventsAreSent)
{
    // Expected per event, in the order of allEvents(): complete, failed,
    // cancelled, report ready, report incomplete.
    const struct {
        const char* what;
        VeltorNotificationDeliveryConfiguration configuration;
        std::array<bool, 5> sent;
    } table[] = {
        {"master switch off", {false, true, true, true, {}, true}, {false, false, false, false, false}},
        {"everything on", {true, true, true, true, {}, true}, {true, true, true, true, true}},
        {"failure off", {true, true, false, true, {}, true}, {true, false, true, true, true}},
        {"intervention only", {true, false, false, true, {}, true}, {false, false, true, false, false}},
        {"success only", {true, true, false, false, {}, true}, {true, false, false, true, true}},
        {"everything off but the master", {true, false, false, false, {}, true}, {false, false, false, false, false}},
    };
    for (const auto& row : table) {
        const QList<Event> events = allEvents();
        for (qsizetype i = 0; i < events.size(); ++i) {
            center->requests.clear();
            const bool sent = NotificationService::sendIfEnabled(events[i], row.configuration);
            EXPECT_EQ(sent, row.sent[size_t(i)]) << row.what << ", event " << events[i].kind().toStdString();
            EXPECT_EQ(center->requests.size(), sent ? 1 : 0) << row.what;
        }
    }
}

TEST_F(NotificationServiceTest, BackgroundOnlyDeliveryHoldsBackWhileTheApplicationIsInFront)
{
    const Event event = Event::PipelineFailed{std::nullopt};
    const VeltorNotificationPolicy backgroundOnly{false, true};

    applicationActive = true;
    EXPECT_FALSE(NotificationService::send(event, backgroundOnly, true));
    EXPECT_TRUE(center->requests.isEmpty());

    // "Always": posted in front, and presented as a banner with the sound as sent.
    for (const bool sound : {true, false}) {
        center->requests.clear();
        EXPECT_TRUE(NotificationService::send(event, backgroundOnly.withOnlyWhenApplicationInactive(false), sound));
        ASSERT_EQ(center->requests.size(), 1);
        const NotificationContent& content = center->requests.front().content;
        EXPECT_EQ(content.userInfo.value(NotificationService::presentWhenForegroundKey), QVariant(true));
        EXPECT_EQ(NotificationService::foregroundPresentationOptions(content),
                  (NotificationPresentationOptions{true, sound}));
    }

    // In the background, background-only delivery posts; its notification is
    // not presented should the application come to the front meanwhile.
    applicationActive = false;
    center->requests.clear();
    EXPECT_TRUE(NotificationService::send(event, backgroundOnly, true));
    ASSERT_EQ(center->requests.size(), 1);
    EXPECT_TRUE(NotificationService::foregroundPresentationOptions(center->requests.front().content).isEmpty());
}

TEST_F(NotificationServiceTest, TitlesAndBodiesInBothLanguages)
{
    const struct {
        Event event;
        const char* germanTitle;
        const char* germanBody;
        const char* englishTitle;
        const char* englishBody;
    } table[] = {
        {Event::PipelineComplete{3725, std::nullopt}, "Pipeline abgeschlossen", "Dauer: 62 min 5 s",
         "Pipeline complete", "Duration: 62 min 5 s"},
        {Event::PipelineFailed{std::nullopt}, "Pipeline fehlgeschlagen", "Öffne Veltor für Details.", "Pipeline failed",
         "Open Veltor for details."},
        {Event::PipelineCancelled{QString()}, "Pipeline abgebrochen", "Öffne Veltor für Details.", "Pipeline cancelled",
         "Open Veltor for details."},
        {Event::ReportReady{QString()}, "Bericht fertig", "Öffne Veltor für Details.", "Report ready",
         "Open Veltor for details."},
        {Event::ReportIncomplete{QString()}, "Bericht unvollständig", "Öffne Veltor für Details.", "Report incomplete",
         "Open Veltor for details."},
    };
    for (const auto& row : table) {
        Localization::setInterfaceLanguage(Language::german);
        NotificationContent content = NotificationService::makeContent(row.event, {true, false}, false);
        EXPECT_EQ(content.title, QString::fromUtf8(row.germanTitle));
        EXPECT_EQ(content.body, QString::fromUtf8(row.germanBody));
        Localization::setInterfaceLanguage(Language::english);
        content = NotificationService::makeContent(row.event, {true, false}, false);
        EXPECT_EQ(content.title, QString::fromUtf8(row.englishTitle));
        EXPECT_EQ(content.body, QString::fromUtf8(row.englishBody));
    }
}

TEST_F(NotificationServiceTest, DurationIsWholeSecondsAndMinutes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } table[] = {
        {59.9, "59 s"},
        {60, "1 min 0 s"},
        {3725, "62 min 5 s"},
        {0, "0 s"},
        {0.99, "0 s"},
        {-5, "0 s"},
        {-0.5, "0 s"},
        {nan, "0 s"},
        {-infinity, "0 s"},
        // An absurd duration is shown, not overflowed.
        {infinity, "153722867280912930 min 7 s"},
    };
    for (const auto& row : table)
        EXPECT_EQ(bodyOf(Event::PipelineComplete{row.seconds, std::nullopt}),
                  QStringLiteral("Dauer: ") + QString::fromUtf8(row.text))
            << row.seconds;
}

TEST_F(NotificationServiceTest, SampleNameIsCleanedAndCut)
{
    const QString details = QStringLiteral("Öffne Veltor für Details.");
    const QString eighty(80, u'a');
    // 79 letters and a letter with a combining accent: 80 user-perceived
    // characters, so nothing of the accented letter may be cut off.
    const QString combining = QString(79, u'b') + QStringLiteral("e\u0301");
    const struct {
        const char* what;
        std::optional<QString> name;
        std::optional<QString> shown; // none: no sample prefix
    } table[] = {
        {"plain", QStringLiteral("NA12878"), QStringLiteral("NA12878")},
        {"trimmed", QStringLiteral("  NA12878 \n"), QStringLiteral("NA12878")},
        {"control and format characters removed", QStringLiteral("NA\u0000128\u200B78\u0007"),
         QStringLiteral("NA12878")},
        {"inner blanks kept", QStringLiteral("Probe 7"), QStringLiteral("Probe 7")},
        {"blanks only", QStringLiteral("   \t "), std::nullopt},
        {"control characters only", QStringLiteral("\u0001\u001B\u200E"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"none", std::nullopt, std::nullopt},
        {"100 characters cut to 80", QString(100, u'a'), eighty},
        {"80 graphemes kept whole", combining + QStringLiteral("xyz"), combining},
        {"emoji count as one character", QString(79, u'c') + QStringLiteral("🧬🧬"),
         QString(79, u'c') + QStringLiteral("🧬")},
    };
    for (const auto& row : table) {
        const QString expected =
            row.shown ? QStringLiteral("Probe: ") + *row.shown + QStringLiteral(" · ") + details : details;
        EXPECT_EQ(bodyOf(Event::PipelineFailed{row.name}), expected) << row.what;
        // The sample privacy preference "hide" keeps any name out.
        EXPECT_EQ(bodyOf(Event::PipelineFailed{row.name}, false), details) << row.what;
    }
    EXPECT_EQ(bodyOf(Event::PipelineComplete{61, QStringLiteral("S1")}),
              QStringLiteral("Probe: S1 · Dauer: 1 min 1 s"));
}

TEST_F(NotificationServiceTest, EveryRequestHasItsOwnIdentifier)
{
    ASSERT_TRUE(NotificationService::sendPipelineCancelled(QStringLiteral("S1"), {}, false));
    ASSERT_TRUE(NotificationService::sendPipelineCancelled(QStringLiteral("S1"), {}, false));
    ASSERT_TRUE(NotificationService::sendPipelineComplete(1, std::nullopt, {}, false));
    ASSERT_TRUE(NotificationService::sendPipelineFailed(std::nullopt, {}, false));
    ASSERT_TRUE(NotificationService::sendReportReady(QStringLiteral("S1"), {}, false));
    ASSERT_EQ(center->requests.size(), 5);

    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const char* kinds[] = {"pipeline.cancelled", "pipeline.cancelled", "pipeline.succeeded", "pipeline.failed",
                           "report.ready"};
    for (qsizetype i = 0; i < center->requests.size(); ++i) {
        const QString prefix = QStringLiteral("veltor.") + QString::fromUtf8(kinds[i]) + u'.';
        const QString identifier = center->requests[i].identifier;
        ASSERT_TRUE(identifier.startsWith(prefix)) << identifier.toStdString();
        EXPECT_TRUE(uuid.match(identifier.mid(prefix.size())).hasMatch()) << identifier.toStdString();
    }
    EXPECT_NE(center->requests[0].identifier, center->requests[1].identifier);
}

TEST_F(NotificationServiceTest, ContentCarriesSoundAndTheRecordForTheForeground)
{
    const struct {
        VeltorNotificationPolicy policy;
        bool sound;
    } table[] = {{{false, false}, true}, {{false, true}, false}, {{true, true}, true}};
    for (const auto& row : table) {
        const NotificationContent content =
            NotificationService::makeContent(Event::ReportReady{QStringLiteral("S")}, row.policy, row.sound);
        EXPECT_EQ(content.sound, row.sound);
        EXPECT_EQ(content.userInfo.value(NotificationService::presentWhenForegroundKey),
                  QVariant(!row.policy.onlyWhenApplicationInactive));
        EXPECT_EQ(content.userInfo.value(NotificationService::soundEnabledKey), QVariant(row.sound));
        EXPECT_EQ(content.userInfo.size(), 2);
    }
}

TEST_F(NotificationServiceTest, ForegroundPresentationReadsOnlyBooleanRecords)
{
    const QString present = NotificationService::presentWhenForegroundKey;
    const QString sound = NotificationService::soundEnabledKey;
    const struct {
        const char* what;
        NotificationContent content;
        NotificationPresentationOptions expected;
    } table[] = {
        {"no record, with sound", {{}, {}, true, {}}, {true, true}},
        {"no record, silent", {{}, {}, false, {}}, {true, false}},
        {"background only", {{}, {}, true, {{present, false}, {sound, true}}}, {}},
        {"a text is no boolean", {{}, {}, false, {{present, QStringLiteral("false")}}}, {true, false}},
        {"the record's sound wins", {{}, {}, true, {{present, true}, {sound, false}}}, {true, false}},
        {"a number is no boolean", {{}, {}, true, {{sound, 0}}}, {true, true}},
    };
    for (const auto& row : table)
        EXPECT_EQ(NotificationService::foregroundPresentationOptions(row.content), row.expected) << row.what;
}

TEST_F(NotificationServiceTest, ACentreErrorIsLoggedAndTheSendStillCounts)
{
    center->failWith = QStringLiteral("not authorised");
    LogCapture log("app.kestrix.veltor.NotificationService");
    EXPECT_TRUE(NotificationService::sendPipelineFailed(std::nullopt, {}, false));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("add failed: not authorised")});
}

TEST(VeltorNotificationEvent, CodesAsOneCaseObject)
{
    const QList<Event> events{Event::PipelineComplete{12.5, std::nullopt}, Event::PipelineFailed{QStringLiteral("A")},
                              Event::PipelineCancelled{QStringLiteral("B")}, Event::ReportReady{QStringLiteral("C")},
                              Event::ReportIncomplete{QStringLiteral("D")}};
    for (const Event& event : events) {
        const QJsonObject json = encodeCase(event.value());
        EXPECT_EQ(Event(decodeCase<Event::Case>(json)), event);
    }
    EXPECT_EQ(
        encodeCase(Event::Case(Event::PipelineComplete{3, QStringLiteral("S")})),
        QJsonObject({{QStringLiteral("pipelineComplete"),
                      QJsonObject{{QStringLiteral("durationSeconds"), 3}, {QStringLiteral("sampleName"), "S"}}}}));
    EXPECT_THROW(decodeCase<Event::Case>(QJsonObject{{QStringLiteral("reportReady"), QJsonObject{}}}), JsonDecodeError);
}
