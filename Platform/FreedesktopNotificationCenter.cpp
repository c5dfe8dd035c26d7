#include "Platform/FreedesktopNotificationCenter.h"

#include "Platform/ApplicationActivity.h"
#include "Services/Core/Logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>
#include <optional>

VELTOR_LOGGING_CATEGORY(lcDesktopNotifications, "DesktopNotifications")

namespace veltor {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The freedesktop sound theme's name for a new message, the closest the
// desktop has to a default notification sound.
const QString defaultSoundName = QStringLiteral("message-new-instant");

std::atomic<bool> reportedMissingBus{false};

} // namespace

// The centre's connection and what it learnt of the server. Calls in flight are
// watched by children of `inFlight`: when the centre goes, they go with it and
// their callbacks (which use this state) can no longer run.
struct FreedesktopNotificationCenter::State {
    explicit State(QDBusConnection connection) : connection(std::move(connection)) {}

    QDBusConnection connection;
    std::optional<bool> bodyMarkup; // the server's "body-markup" capability, once known
    QObject inFlight;

    QDBusPendingCallWatcher* watch(const QDBusMessage& call)
    {
        return new QDBusPendingCallWatcher(connection.asyncCall(call), &inFlight);
    }

    void post(const NotificationContent& content, NotificationPresentationOptions options, bool markup,
              const Completion& completion)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        call.setArguments(notifyArguments(content, options, markup));
        QDBusPendingCallWatcher* watcher = watch(call);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, watcher, [completion](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (!completion)
                    return;
                if (reply.isError())
                    completion(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
                else
                    completion(std::nullopt);
            });
    }
};

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection, ForegroundPresenter presenter)
    : m_state(std::make_unique<State>(std::move(connection))), m_presenter(std::move(presenter))
{}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

std::unique_ptr<FreedesktopNotificationCenter>
FreedesktopNotificationCenter::onSessionBus(ForegroundPresenter presenter)
{
    return std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(), std::move(presenter));
}

QVariantList FreedesktopNotificationCenter::notifyArguments(const NotificationContent& content,
                                                            NotificationPresentationOptions options,
                                                            bool serverReadsBodyMarkup)
{
    QVariantMap hints;
    if (options.sound && content.sound)
        hints.insert(QStringLiteral("sound-name"), defaultSoundName);
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    return {
        QStringLiteral("Veltor"),
        uint(0),
        QString(),
        content.title,
        serverReadsBodyMarkup ? content.body.toHtmlEscaped() : content.body,
        QStringList(),
        hints,
        int(-1),
    };
}

void FreedesktopNotificationCenter::add(const Request& request, Completion completion)
{
    // In the background the notification is shown as it is; in front the
    // presenter decides, as the desktop's own presentation would.
    NotificationPresentationOptions options{true, request.content.sound};
    if (m_presenter && ApplicationActivity::isActive())
        options = m_presenter(request.content);
    if (options.isEmpty()) {
        qCDebug(lcDesktopNotifications) << "not presented while in front:" << request.identifier;
        if (completion)
            completion(std::nullopt);
        return;
    }

    State* const state = m_state.get();
    if (!state->connection.isConnected()) {
        if (!reportedMissingBus.exchange(true))
            qCWarning(lcDesktopNotifications).noquote()
                << "no session bus; desktop notifications are not shown:"
                << (state->connection.lastError().message().isEmpty() ? QStringLiteral("not connected")
                                                                      : state->connection.lastError().message());
        if (completion)
            completion(std::nullopt);
        return;
    }

    if (state->bodyMarkup) {
        state->post(request.content, options, *state->bodyMarkup, completion);
        return;
    }

    // Whether the body must be escaped depends on the server: ask it once, then
    // post. Should it not answer, escaping is the safe assumption.
    QDBusMessage query = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    QDBusPendingCallWatcher* watcher = state->watch(query);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [state, content = request.content, options, completion](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QStringList> reply = *finished;
                         bool readsMarkup = true;
                         if (!reply.isError()) {
                             readsMarkup = reply.value().contains(QStringLiteral("body-markup"));
                             state->bodyMarkup = readsMarkup;
                         }
                         state->post(content, options, readsMarkup, completion);
                     });
}

} // namespace veltor
