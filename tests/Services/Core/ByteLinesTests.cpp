#include "Services/Core/ByteLines.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltor {
namespace {

std::vector<std::string> linesOf(std::string_view text)
{
    std::vector<std::string> lines;
    ByteLines reader(text);
    while (const auto line = reader.next())
        lines.emplace_back(*line);
    return lines;
}

using Lines = std::vector<std::string>;

// Where lines begin and end decides what the parsers see: no invented empty
// line after a final break, kept empty lines inside, a last unterminated line.
TEST(ByteLines, SplitsAtLineFeedsOnly)
{
    EXPECT_EQ(linesOf(""), Lines{});
    EXPECT_EQ(linesOf("\n"), Lines{""});
    EXPECT_EQ(linesOf("a"), Lines{"a"});
    EXPECT_EQ(linesOf("a\n"), Lines{"a"});
    EXPECT_EQ(linesOf("a\n\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(linesOf("a\r\nb\r\n"), (Lines{"a\r", "b\r"}));
    EXPECT_EQ(linesOf(std::string_view("a\0b\nc", 5)), (Lines{std::string("a\0b", 3), "c"}));
}

TEST(ByteLines, ReadsAByteArrayView)
{
    const QByteArray bytes("x\ny");
    ByteLines reader{QByteArrayView(bytes)};
    EXPECT_EQ(reader.next(), std::optional<std::string_view>("x"));
    EXPECT_EQ(reader.next(), std::optional<std::string_view>("y"));
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_EQ(reader.next(), std::nullopt);
}

} // namespace
} // namespace veltor
