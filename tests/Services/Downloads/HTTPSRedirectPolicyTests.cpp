#include "Services/Downloads/HTTPSRedirectPolicy.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

const VeltorRuntimeContext& production()
{
    static const VeltorRuntimeContext context;
    return context;
}

TEST(HTTPSRedirectPolicy, ProductionAllowsOnlyHttpsToListedHostsWithinTheHopLimit)
{
    const HTTPSRedirectPolicy policy{{QStringLiteral("ftp.ncbi.nlm.nih.gov")}, 2};
    struct Case {
        const char* url;
        int count;
        bool allowed;
    };
    const Case cases[] = {
        {"https://ftp.ncbi.nlm.nih.gov/a", 0, true},
        {"HTTPS://FTP.NCBI.NLM.NIH.GOV/a", 2, true},
        {"https://ftp.ncbi.nlm.nih.gov:443/a", 1, true},
        {"https://ftp.ncbi.nlm.nih.gov/a", 3, false},
        {"https://ftp.ncbi.nlm.nih.gov/a", -1, false},
        {"http://ftp.ncbi.nlm.nih.gov/a", 0, false},
        {"https://evil.example/a", 0, false},
        {"https://ftp.ncbi.nlm.nih.gov.evil.example/a", 0, false},
        {"https://user:pw@ftp.ncbi.nlm.nih.gov/a", 0, false},
        {"https://ftp.ncbi.nlm.nih.gov:8443/a", 0, false},
        {"file:///etc/passwd", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.allows(QUrl(QString::fromLatin1(c.url)), c.count, production()), c.allowed) << c.url;
}

TEST(HTTPSRedirectPolicy, TransportPolicyDefaultsToTheOwnHost)
{
    const auto policy = HTTPSRedirectPolicy::transportPolicy(QUrl(QStringLiteral("https://Example.org/x")),
                                                             std::nullopt, production());
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->allowedHosts, QSet<QString>{QStringLiteral("example.org")});
    EXPECT_EQ(policy->maximumRedirects, 5);
    EXPECT_FALSE(HTTPSRedirectPolicy::transportPolicy(QUrl(QStringLiteral("http://example.org/x")), std::nullopt,
                                                      production()));
    const HTTPSRedirectPolicy other{{QStringLiteral("other.org")}, 1};
    EXPECT_FALSE(HTTPSRedirectPolicy::transportPolicy(QUrl(QStringLiteral("https://example.org/x")), other, production()));
}

TEST(HTTPSRedirectPolicy, IsolationAdmitsOnlyTheLocalEndpoint)
{
    const VeltorRuntimeContext isolated(QStringLiteral("/tmp"), false, QUrl(QStringLiteral("http://127.0.0.1:4711")), {});
    const auto policy =
        HTTPSRedirectPolicy::transportPolicy(QUrl(QStringLiteral("https://example.org/x")), std::nullopt, isolated);
    ASSERT_TRUE(policy);
    EXPECT_TRUE(policy->allows(QUrl(QStringLiteral("http://127.0.0.1:4711/x")), 0, isolated));
    EXPECT_TRUE(policy->allows(QUrl(QStringLiteral("http://127.0.0.1:4711/y")), 5, isolated));
    EXPECT_FALSE(policy->allows(QUrl(QStringLiteral("http://127.0.0.1:4711/y")), 6, isolated));
    EXPECT_FALSE(policy->allows(QUrl(QStringLiteral("http://127.0.0.1:4712/x")), 0, isolated));
    EXPECT_FALSE(policy->allows(QUrl(QStringLiteral("http://localhost:4711/x")), 0, isolated));
    EXPECT_FALSE(policy->allows(QUrl(QStringLiteral("https://example.org/x")), 0, isolated));
    const VeltorRuntimeContext closed(QStringLiteral("/tmp"), false, std::nullopt, {});
    EXPECT_FALSE(HTTPSRedirectPolicy::transportPolicy(QUrl(QStringLiteral("https://example.org/x")), std::nullopt, closed));
}

} // namespace
} // namespace veltor
