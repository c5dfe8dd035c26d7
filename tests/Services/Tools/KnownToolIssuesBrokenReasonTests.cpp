#include "Services/Tools/KnownToolIssues.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(KnownToolIssuesBrokenReason, OnlyAListedVersionOfThePackage)
{
    const KnownToolIssues::Table issues{{QStringLiteral("fastp"), {QStringLiteral("0.23.2")}}};
    const auto reason = KnownToolIssues::brokenReason(QStringLiteral("fastp"), QStringLiteral(" fastp 0.23.2"), issues);
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->contains(QStringLiteral("fastp 0.23.2")));
    const struct {
        const char* package;
        const char* output;
    } clean[] = {
        {"fastp", "fastp 0.23.4"},  {"fastp", "fastp 10.23.2"}, // not a prefix match
        {"fastp", "fastp 0.23.21"}, {"fastp", ""},
        {"bwa", "fastp 0.23.2"},
    };
    for (const auto& c : clean)
        EXPECT_FALSE(KnownToolIssues::brokenReason(QString::fromUtf8(c.package), QString::fromUtf8(c.output), issues))
            << c.output;
    EXPECT_FALSE(KnownToolIssues::brokenReason(QStringLiteral("fastp"), QStringLiteral("fastp 0.23.2")));
}

} // namespace
} // namespace veltor
