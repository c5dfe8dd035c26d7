#include "Services/Process/SharedPipeCollector.h"

#include <gtest/gtest.h>

#include <vector>

using namespace veltor;

TEST(SharedPipeCollector, KeepsTheHeadUpToTheLimit)
{
    const struct {
        std::optional<qint64> limit;
        std::vector<QByteArray> chunks;
        QByteArray data;
        bool truncated;
    } table[] = {
        {10, {"abcdef", "ghijkl"}, "abcdefghij", true},
        {12, {"abcdef", "ghijkl"}, "abcdefghijkl", false},
        // Exactly full is not truncated; the next non-empty chunk is.
        {6, {"abcdef"}, "abcdef", false},
        {6, {"abcdef", "", "g"}, "abcdef", true},
        {0, {"", ""}, "", false},
        {0, {"x"}, "", true},
        {-5, {"x"}, "", true},
        {std::nullopt, {"abc", "", "def"}, "abcdef", false},
    };
    for (const auto& row : table) {
        SharedPipeCollector collector(row.limit);
        for (const QByteArray& chunk : row.chunks)
            collector.append(chunk);
        EXPECT_EQ(collector.data(), row.data) << row.limit.value_or(-1);
        EXPECT_EQ(collector.truncated(), row.truncated) << row.limit.value_or(-1);
    }
}

TEST(SharedPipeCollector, UnlimitedKeepsEveryByte)
{
    SharedPipeCollector collector;
    QByteArray expected;
    for (int i = 0; i < 256; ++i) {
        const QByteArray chunk(4096, char(i));
        collector.append(chunk);
        expected += chunk;
    }
    EXPECT_EQ(collector.data(), expected);
    EXPECT_FALSE(collector.truncated());
    EXPECT_FALSE(collector.limit().has_value());
}
