#pragma once

#include "Platform/NotificationContent.h"

#include <QString>

#include <functional>
#include <optional>

namespace veltor {

// Where notification requests go: the desktop's notification server in the
// application, a recording stand-in in tests.
class NotificationCenter {
public:
    struct Request {
        QString identifier; // unique per request, so no notification replaces another
        NotificationContent content;

        bool operator==(const Request&) const = default;
    };

    // Called once when the request has been delivered (none) or has failed (the
    // error's description), possibly much later and from the event loop.
    using Completion = std::function<void(const std::optional<QString>& error)>;

    virtual ~NotificationCenter() = default;

    // Hands a request over for immediate delivery and returns without waiting.
    // Never throws; a notification the desktop cannot show is dropped there.
    virtual void add(const Request& request, Completion completion) = 0;
};

} // namespace veltor
