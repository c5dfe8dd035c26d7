#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/NotificationContent.h"
#include "Services/Runtime/VeltorNotificationDeliveryConfiguration.h"
#include "Services/Runtime/VeltorNotificationEvent.h"
#include "Services/Runtime/VeltorNotificationPolicy.h"

#include <QString>

#include <memory>
#include <optional>

namespace veltor {

// Tells the user by a desktop notification that a run ended or a report is ready:
// decides whether the notification is wanted (master switch, one switch per kind
// of event, background-only delivery), builds its title, body, sound and
// identifier, and keeps the sample name out unless the user allowed it.
//
// Stateless apart from the centre requests go to. Sending never throws and never
// waits for the desktop; call it on the main thread, which knows whether the
// application is in front and receives the desktop's answer.
class NotificationService {
public:
    NotificationService() = delete;

    // Keys of NotificationContent::userInfo.
    static inline const QString presentWhenForegroundKey = QStringLiteral("veltor.notification.presentWhenForeground");
    static inline const QString soundEnabledKey = QStringLiteral("veltor.notification.soundEnabled");

    // True when a request was handed to the centre; false when a switch is off
    // or the delivery is background-only and the application is in front.
    static bool sendIfEnabled(const VeltorNotificationEvent& event,
                              const VeltorNotificationDeliveryConfiguration& configuration);
    static bool send(const VeltorNotificationEvent& event, const VeltorNotificationPolicy& policy, bool soundEnabled);

    static bool sendPipelineComplete(double durationSeconds, const std::optional<QString>& sampleName,
                                     const VeltorNotificationPolicy& policy, bool soundEnabled);
    static bool sendPipelineFailed(const std::optional<QString>& sampleName, const VeltorNotificationPolicy& policy,
                                   bool soundEnabled);
    static bool sendPipelineCancelled(const QString& sampleName, const VeltorNotificationPolicy& policy,
                                      bool soundEnabled);
    static bool sendReportReady(const QString& sampleName, const VeltorNotificationPolicy& policy, bool soundEnabled);

    // Title and body in the interface language, the sound, and the user
    // information that foregroundPresentationOptions() reads.
    static NotificationContent makeContent(const VeltorNotificationEvent& event, const VeltorNotificationPolicy& policy,
                                           bool soundEnabled);

    // How a notification arriving while the application is in front is shown:
    // nothing when it was sent for the background only, else a banner, with
    // sound as it was sent (or as its content says when it carries no record).
    static NotificationPresentationOptions foregroundPresentationOptions(const NotificationContent& content);

    // The centre requests go to; by default the desktop's on the session bus,
    // made on first use. Installing another (tests do) returns the previous one;
    // none restores the default. Thread-safe.
    static std::shared_ptr<NotificationCenter> setNotificationCenter(std::shared_ptr<NotificationCenter> center);
};

} // namespace veltor
