#include "Platform/FreedesktopNotificationCenter.h"

#include "Platform/ApplicationActivity.h"
#include "Services/Core/Localization.h"
#include "Services/Runtime/NotificationService.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusContext>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <functional>

using namespace veltor;

namespace {

using Request = NotificationCenter::Request;

// Spins the event loop until `done` holds; the generous limit only guards a hang.
bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

Request request(const QString& title, const QString& body, bool sound)
{
    return {QStringLiteral("veltor.test.1"), {title, body, sound, {}}};
}

} // namespace

// A notification server as a desktop runs one: records each Notify call and
// fails those whose summary is "fail".
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    QList<Call> calls;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};
    int capabilityQueries = 0;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        ++capabilityQueries;
        return capabilities;
    }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(appIcon);
        if (summary == u"fail") {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("notifications are switched off"));
            return 0;
        }
        calls.append({appName, replacesId, summary, body, actions, hints, expireTimeout});
        return uint(calls.size());
    }
};

namespace {

// A private bus of our own, so the test needs no desktop session and reaches
// no notification server but the fake one.
class PrivateBus {
public:
    explicit PrivateBus(const test::TestRoot& root)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        const QString socketDir = root.file(QStringLiteral("bus/.keep")).section(u'/', 0, -2);
        const QString config = root.writeFile(
            QStringLiteral("bus/session.conf"),
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(socketDir)
                .toUtf8());
        m_daemon.start(daemon,
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return;
        QDeadlineTimer deadline(10000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
            m_daemon.waitForReadyRead(200);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(10000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(10000);
            }
        }
    }

    bool isRunning() const { return !m_address.isEmpty(); }

    QDBusConnection connect(const QString& name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

class ActivityGuard {
public:
    explicit ActivityGuard(bool active)
    {
        ApplicationActivity::setQuery([active] { return active; });
    }
    ~ActivityGuard() { ApplicationActivity::setQuery({}); }
};

} // namespace

TEST(FreedesktopNotificationCenter, NotifyArgumentsCarryTextAndSoundHints)
{
    const NotificationContent content{
        QStringLiteral("Bericht fertig"), QStringLiteral("Probe: <b>A&B</b> · x"), true, {}};
    const QVariantList markup = FreedesktopNotificationCenter::notifyArguments(content, {true, true}, true);
    ASSERT_EQ(markup.size(), 8);
    EXPECT_EQ(markup[0], QVariant(QStringLiteral("Veltor")));
    EXPECT_EQ(markup[1], QVariant(uint(0))) << "never replaces an earlier notification";
    EXPECT_EQ(markup[1].typeId(), QMetaType::UInt);
    EXPECT_EQ(markup[3], QVariant(QStringLiteral("Bericht fertig")));
    EXPECT_EQ(markup[4], QVariant(QStringLiteral("Probe: &lt;b&gt;A&amp;B&lt;/b&gt; · x")));
    EXPECT_EQ(markup[7], QVariant(int(-1)));
    EXPECT_EQ(markup[6].toMap(), (QVariantMap{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}}));

    const QVariantList plain = FreedesktopNotificationCenter::notifyArguments(content, {true, false}, false);
    EXPECT_EQ(plain[4], QVariant(content.body)) << "a server without markup shows the text as it is";
    EXPECT_EQ(plain[6].toMap(), (QVariantMap{{QStringLiteral("suppress-sound"), true}}));

    NotificationContent silent = content;
    silent.sound = false;
    EXPECT_EQ(FreedesktopNotificationCenter::notifyArguments(silent, {true, true}, true)[6].toMap(),
              (QVariantMap{{QStringLiteral("suppress-sound"), true}}));
}

TEST(FreedesktopNotificationCenter, WithoutABusRequestsAreDroppedQuietly)
{
    test::TestRoot root;
    const QString name = QStringLiteral("veltor-test-no-bus");
    {
        const QDBusConnection nowhere = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + root.file(QStringLiteral("no-such-bus")), name);
        ASSERT_FALSE(nowhere.isConnected());
        FreedesktopNotificationCenter center(nowhere);
        int completions = 0;
        std::optional<QString> error;
        for (int i = 0; i < 3; ++i)
            center.add(request(QStringLiteral("t"), QStringLiteral("b"), true), [&](const std::optional<QString>& e) {
                ++completions;
                error = e;
            });
        EXPECT_EQ(completions, 3);
        EXPECT_FALSE(error.has_value());
    }
    QDBusConnection::disconnectFromBus(name);
}

TEST(FreedesktopNotificationCenter, PostsToTheServerOnARealBus)
{
    test::TestRoot root;
    PrivateBus bus(root);
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not available";

    FakeNotificationServer server;
    QDBusConnection serverConnection = bus.connect(QStringLiteral("veltor-test-server"));
    ASSERT_TRUE(serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                                QDBusConnection::ExportAllSlots));

    QDBusConnection client = bus.connect(QStringLiteral("veltor-test-client"));
    ASSERT_TRUE(client.isConnected());
    // In front, a notification sent for the background only is not presented.
    FreedesktopNotificationCenter center(client, &NotificationService::foregroundPresentationOptions);

    struct Outcome {
        bool done = false;
        std::optional<QString> error;
    };
    auto add = [&](const Request& r) {
        auto outcome = std::make_shared<Outcome>();
        center.add(r, [outcome](const std::optional<QString>& error) {
            outcome->done = true;
            outcome->error = error;
        });
        return outcome;
    };

    Request backgroundOnly = request(QStringLiteral("hidden"), QStringLiteral("x"), true);
    backgroundOnly.content.userInfo.insert(NotificationService::presentWhenForegroundKey, false);
    {
        ActivityGuard inFront(true);
        const auto dropped = add(backgroundOnly);
        EXPECT_TRUE(dropped->done);
        EXPECT_FALSE(dropped->error.has_value());

        // Sent for the foreground, with the sound switch off: shown, silently.
        Request silent = request(QStringLiteral("in front"), QStringLiteral("b"), true);
        silent.content.userInfo.insert(NotificationService::soundEnabledKey, false);
        const auto shown = add(silent);
        ASSERT_TRUE(waitUntil([&] { return shown->done; }));
        EXPECT_FALSE(shown->error.has_value()) << shown->error.value_or(QString()).toStdString();
    }

    const auto posted = add(request(QStringLiteral("Bericht fertig"), QStringLiteral("Probe: <A&B>"), true));
    ASSERT_TRUE(waitUntil([&] { return posted->done; }));
    EXPECT_FALSE(posted->error.has_value());

    ASSERT_EQ(server.calls.size(), 2);
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("in front"));
    EXPECT_EQ(server.calls[0].hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    const FakeNotificationServer::Call& call = server.calls[1];
    EXPECT_EQ(call.appName, QStringLiteral("Veltor"));
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, QStringLiteral("Bericht fertig"));
    EXPECT_EQ(call.body, QStringLiteral("Probe: &lt;A&amp;B&gt;")) << "the server reads markup";
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_EQ(call.hints.value(QStringLiteral("sound-name")), QVariant(QStringLiteral("message-new-instant")));
    EXPECT_EQ(call.expireTimeout, -1);
    EXPECT_EQ(server.capabilityQueries, 1) << "the capabilities are asked once";

    // The server's refusal reaches the completion as the error text.
    const auto refused = add(request(QStringLiteral("fail"), QStringLiteral("b"), false));
    ASSERT_TRUE(waitUntil([&] { return refused->done; }));
    EXPECT_EQ(refused->error, QStringLiteral("notifications are switched off"));

    // Without a server on the bus the call fails, and that too is reported.
    serverConnection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    const auto unanswered = add(request(QStringLiteral("t"), QStringLiteral("b"), false));
    ASSERT_TRUE(waitUntil([&] { return unanswered->done; }));
    EXPECT_TRUE(unanswered->error.has_value());
}

TEST(FreedesktopNotificationCenter, NotificationServiceReachesAPlainTextServer)
{
    test::TestRoot root;
    PrivateBus bus(root);
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not available";

    FakeNotificationServer server;
    server.capabilities = {QStringLiteral("body")};
    QDBusConnection serverConnection = bus.connect(QStringLiteral("veltor-test-server"));
    ASSERT_TRUE(serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                                QDBusConnection::ExportAllSlots));

    const Language savedLanguage = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::german);
    const auto previous = NotificationService::setNotificationCenter(std::make_shared<FreedesktopNotificationCenter>(
        bus.connect(QStringLiteral("veltor-test-client")), &NotificationService::foregroundPresentationOptions));

    EXPECT_TRUE(NotificationService::sendPipelineComplete(60, QStringLiteral("<S&1>"), {true, true}, false));
    const bool arrived = waitUntil([&] { return !server.calls.isEmpty(); });

    NotificationService::setNotificationCenter(previous);
    Localization::setInterfaceLanguage(savedLanguage);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("Pipeline abgeschlossen"));
    EXPECT_EQ(server.calls[0].body, QStringLiteral("Probe: <S&1> · Dauer: 1 min 0 s"));
    EXPECT_EQ(server.calls[0].hints.value(QStringLiteral("suppress-sound")), QVariant(true));
}

#include "FreedesktopNotificationCenterTests.moc"
