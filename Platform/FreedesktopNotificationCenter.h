#pragma once

#include "Platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QVariantList>

#include <functional>
#include <memory>

namespace veltor {

// Desktop notifications through the org.freedesktop.Notifications service
// ("Notify" on /org/freedesktop/Notifications) of a D-Bus connection, normally
// the session bus. Without a connected bus, requests are dropped and that is
// logged once per process: a headless run or a CI machine has no notification
// server, and a missing notification must never stop the work that sent it.
//
// A request that arrives while the application is in front is first shown to
// the foreground presenter (the role the application delegate plays on other
// desktops): empty options drop it, options without sound post it silently.
//
// add() never blocks and never throws. Make and use the centre on one thread
// that runs an event loop (the main thread): the server's answers arrive there.
// Destroying the centre abandons the requests still in flight, without calling
// their completions.
class FreedesktopNotificationCenter final : public NotificationCenter {
public:
    using ForegroundPresenter = std::function<NotificationPresentationOptions(const NotificationContent&)>;

    explicit FreedesktopNotificationCenter(QDBusConnection connection, ForegroundPresenter presenter = {});
    ~FreedesktopNotificationCenter() override;

    // A centre on the session bus.
    static std::unique_ptr<FreedesktopNotificationCenter> onSessionBus(ForegroundPresenter presenter = {});

    void add(const Request& request, Completion completion) override;

    // The eight arguments of Notify for a content shown with `options`: the
    // application name, no notification to replace, no icon, the title, the body
    // (markup-escaped when the server reads markup, since it may hold a sample
    // name the user typed), no actions, the sound hints and the server's default
    // expiry.
    static QVariantList notifyArguments(const NotificationContent& content, NotificationPresentationOptions options,
                                        bool serverReadsBodyMarkup);

private:
    struct State;
    std::unique_ptr<State> m_state;
    ForegroundPresenter m_presenter;
};

} // namespace veltor
