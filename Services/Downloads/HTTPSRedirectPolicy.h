#pragma once

#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace veltor {

// Where a download (and every redirect hop of it) may go: https only, to one of
// `allowedHosts`, without user information, on the default port, within
// `maximumRedirects` hops. Under test isolation the one exception is the local
// test endpoint (plain http on 127.0.0.1), and only when the context allows it.
struct HTTPSRedirectPolicy {
    QSet<QString> allowedHosts; // lower case
    int maximumRedirects = 5;

    bool operator==(const HTTPSRedirectPolicy&) const = default;

    // Whether a request to `url` after `redirectCount` redirects may proceed.
    bool allows(const QUrl& url, int redirectCount,
                const VeltorRuntimeContext& context = VeltorRuntimeContext::current()) const;
    // The production rule alone (https, listed host, no user, port 443, count).
    bool allowsProductionURL(const QUrl& url, int redirectCount) const;

    // The policy of a download of `url`: `explicitPolicy` when given, else only
    // the address's own host with at most 5 redirects (under isolation: the
    // endpoint's host). None when the context gives no transport address or no
    // network access, or (in production) the policy refuses `url` itself.
    static std::optional<HTTPSRedirectPolicy>
    transportPolicy(const QUrl& url, const std::optional<HTTPSRedirectPolicy>& explicitPolicy,
                    const VeltorRuntimeContext& context = VeltorRuntimeContext::current());
};

} // namespace veltor
