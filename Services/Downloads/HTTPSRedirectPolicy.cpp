#include "Services/Downloads/HTTPSRedirectPolicy.h"

namespace veltor {

bool HTTPSRedirectPolicy::allowsProductionURL(const QUrl& url, int redirectCount) const
{
    if (!url.isValid() || redirectCount < 0 || redirectCount > maximumRedirects)
        return false;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty() || !allowedHosts.contains(host))
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    return url.port() == -1 || url.port() == 443;
}

bool HTTPSRedirectPolicy::allows(const QUrl& url, int redirectCount, const VeltorRuntimeContext& context) const
{
    if (!context.isIsolated())
        return allowsProductionURL(url, redirectCount);
    // The local endpoint speaks plain http; allowsNetwork() pins scheme, host
    // and port to it, so nothing else gets through this branch.
    if (!url.isValid() || redirectCount < 0 || redirectCount > maximumRedirects)
        return false;
    if (!context.allowsNetwork(url) || !context.localTestEndpoint())
        return false;
    return allowedHosts.contains(url.host().toLower());
}

std::optional<HTTPSRedirectPolicy> HTTPSRedirectPolicy::transportPolicy(
    const QUrl& url, const std::optional<HTTPSRedirectPolicy>& explicitPolicy, const VeltorRuntimeContext& context)
{
    const auto transport = context.transportURL(url);
    if (!transport || !context.allowsNetwork(*transport))
        return std::nullopt;
    if (explicitPolicy) {
        if (!context.isIsolated() && !explicitPolicy->allows(url, 0, context))
            return std::nullopt;
        return explicitPolicy;
    }
    HTTPSRedirectPolicy policy;
    policy.allowedHosts.insert((context.isIsolated() ? transport->host() : url.host()).toLower());
    policy.maximumRedirects = 5;
    if (!context.isIsolated() && !policy.allows(url, 0, context))
        return std::nullopt;
    return policy;
}

} // namespace veltor
