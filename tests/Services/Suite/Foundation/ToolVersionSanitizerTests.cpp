#include "Services/Suite/Foundation/ToolVersionSanitizer.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(ToolVersionSanitizer, ReducesToolOutputToAVersion)
{
    const struct {
        QString input;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("samtools 1.21\nUsing htslib 1.21"), QStringLiteral("1.21")},
        {QStringLiteral("mosdepth 0.3.8"), QStringLiteral("0.3.8")},
        {QStringLiteral("FastQC v0.12.1"), QStringLiteral("0.12.1")},
        {QStringLiteral("tool version 2.3.1-beta+build.5"), QStringLiteral("2.3.1-beta+build.5")},
        {QStringLiteral("git 1a2b3c4d"), QStringLiteral("git 1a2b3c4d")},
        {QStringLiteral("git 1a2b3"), std::nullopt},
        {QStringLiteral("git 1a2b3c4d5e6f7"), std::nullopt},
        {QStringLiteral("Usage: tool\nversion 1.2"), std::nullopt},
        {QStringLiteral("java.lang.EXCEPTION in 1.2.3"), std::nullopt},
        {QStringLiteral("build 42"), std::nullopt},
        {QStringLiteral("OpenJDK Runtime Environment 17.0.10"), std::nullopt}, // 40 characters
        {QStringLiteral("\n\n  bedtools v2.31.1  \r\n"), QStringLiteral("2.31.1")},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolVersionSanitizer::sanitizedVersion(c.input), c.expected) << c.input.toStdString();
}

TEST(ToolVersionSanitizer, LengthLimits)
{
    // 512 characters are examined, 513 are refused.
    const QString version = QStringLiteral("1.2.3\n");
    QString text = version + QString(506, u' ') + u'x';
    ASSERT_EQ(text.size(), 513);
    EXPECT_FALSE(ToolVersionSanitizer::sanitizedVersion(text));
    text.remove(6, 1);
    EXPECT_EQ(ToolVersionSanitizer::sanitizedVersion(text), QStringLiteral("1.2.3"));
    // A 97-character line is never a candidate; a later short line still is.
    const QString longLine = QStringLiteral("v 9.9.9 ") + QString(89, u'x');
    ASSERT_EQ(longLine.size(), 97);
    EXPECT_FALSE(ToolVersionSanitizer::sanitizedVersion(longLine));
    EXPECT_EQ(ToolVersionSanitizer::sanitizedVersion(longLine + QStringLiteral("\n2.0")), QStringLiteral("2.0"));
}

} // namespace
} // namespace veltor
