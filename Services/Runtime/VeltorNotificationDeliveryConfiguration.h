#pragma once

#include "Services/Runtime/VeltorNotificationPolicy.h"

namespace veltor {

// The notification preferences as the sending callers (workflow engine, report
// generation) read them at the moment an event happens.
struct VeltorNotificationDeliveryConfiguration {
    bool notificationsEnabled = false; // the master switch
    bool successEnabled = false;       // finished runs, ready and incomplete reports
    bool failureEnabled = false;       // failed runs
    bool interventionEnabled = false;  // cancelled runs
    VeltorNotificationPolicy policy;
    bool soundEnabled = false; // the alert-sound preference

    bool operator==(const VeltorNotificationDeliveryConfiguration&) const = default;
};

} // namespace veltor
