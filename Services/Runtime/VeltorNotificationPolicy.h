#pragma once

namespace veltor {

// What the user's notification preferences allow a notification to carry and
// when it may appear.
struct VeltorNotificationPolicy {
    // The sample privacy preference allows the sample name in the text.
    bool includesSampleIdentifier = false;
    // The delivery preference is "background only": nothing is posted while
    // the application is in front.
    bool onlyWhenApplicationInactive = false;

    bool operator==(const VeltorNotificationPolicy&) const = default;

    VeltorNotificationPolicy withOnlyWhenApplicationInactive(bool value) const
    {
        VeltorNotificationPolicy copy = *this;
        copy.onlyWhenApplicationInactive = value;
        return copy;
    }
};

} // namespace veltor
