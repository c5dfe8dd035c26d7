#include "Services/Core/DecimalText.h"

#include <gtest/gtest.h>

#include <QString>

#include <limits>
#include <optional>
#include <string>

namespace veltor {
namespace {

constexpr qint64 maxValue = std::numeric_limits<qint64>::max();
constexpr qint64 minValue = std::numeric_limits<qint64>::min();

struct Case {
    const char* text;
    std::optional<qint64> digitsOnly;
    std::optional<qint64> count;
    std::optional<qint64> integer;
};

// Each reader over bytes and over UTF-16 text must agree, at the range limits
// and on every kind of stray character.
TEST(DecimalText, ReadsTheSameOverBytesAndText)
{
    const Case cases[] = {
        {"0", 0, 0, 0},
        {"0042", 42, 42, 42},
        {"9223372036854775807", maxValue, maxValue, maxValue},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt, std::nullopt},
        {"+17", std::nullopt, 17, 17},
        {"-17", std::nullopt, std::nullopt, -17},
        {"-9223372036854775808", std::nullopt, std::nullopt, minValue},
        {"-9223372036854775809", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string bytes(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(DecimalText::digitsOnly(std::string_view(bytes)), c.digitsOnly);
        EXPECT_EQ(DecimalText::digitsOnly(QStringView(text)), c.digitsOnly);
        EXPECT_EQ(DecimalText::count(std::string_view(bytes)), c.count);
        EXPECT_EQ(DecimalText::count(QStringView(text)), c.count);
        EXPECT_EQ(DecimalText::integer(std::string_view(bytes)), c.integer);
        EXPECT_EQ(DecimalText::integer(QStringView(text)), c.integer);
    }
}

// Non-ASCII digits (Arabic-Indic, full-width) and bytes above 0x7F are no digits.
TEST(DecimalText, RefusesDigitsOutsideASCII)
{
    EXPECT_FALSE(DecimalText::digitsOnly(QStringView(u"\u0661\u0662")));
    EXPECT_FALSE(DecimalText::count(QStringView(u"\uFF11")));
    EXPECT_FALSE(DecimalText::integer(std::string_view("\xd9\xa1")));
    // A byte that sign-extends to a small value must not pass as a digit.
    EXPECT_FALSE(DecimalText::digitsOnly(std::string_view("\xb0")));
}

} // namespace
} // namespace veltor
