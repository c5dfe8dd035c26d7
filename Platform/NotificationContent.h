#pragma once

#include <QString>
#include <QVariantMap>

namespace veltor {

// What one desktop notification shows: title, body, whether it plays the
// desktop's default notification sound, and information for whoever decides
// how to present it while the application is in front.
struct NotificationContent {
    QString title;
    QString body; // plain text; the centre escapes it where the server reads markup
    bool sound = false;
    QVariantMap userInfo;

    bool operator==(const NotificationContent&) const = default;
};

// How a notification that arrives while the application is in front is shown.
struct NotificationPresentationOptions {
    bool banner = false;
    bool sound = false;

    bool isEmpty() const { return !banner && !sound; }
    bool operator==(const NotificationPresentationOptions&) const = default;
};

} // namespace veltor
