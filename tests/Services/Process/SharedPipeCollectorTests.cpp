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

// The diagnostic stream keeps its head and its tail; with a limit of 20 and
// the 7-byte marker the head gets 10 bytes and the tail 3.
TEST(SharedPipeCollector, HeadAndTailKeepBothEndsWithTheMarkerBetween)
{
    const QByteArray marker = SharedPipeCollector::omissionMarker.toByteArray();
    ASSERT_EQ(marker.size(), 7);
    const struct {
        const char* name;
        qint64 limit;
        std::vector<QByteArray> chunks;
        QByteArray data;
        bool truncated;
    } table[] = {
        {"fits exactly", 20, {"0123456789", "abcdefghij"}, "0123456789abcdefghij", false},
        {"one byte over", 20, {"0123456789abcdefghijk"}, "0123456789" + marker + "ijk", true},
        {"many small chunks",
         20,
         {"0123456789", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
         "0123456789" + marker + "jkl",
         true},
        {"a long flood", 20, {"0123456789" + QByteArray(100000, 'x') + "end"}, "0123456789" + marker + "end", true},
        // A cut inside a UTF-8 sequence drops the broken part: "ü" is C3 BC.
        {"cut sequences",
         20,
         {"012345678\xC3\xBC" + QByteArray(30, 'x')
          + "\xC3\xBC"
            "z"},
         "012345678" + marker
             + "\xC3\xBC"
               "z",
         true},
        {"tail starts inside a sequence",
         20,
         {"0123456789" + QByteArray(30, 'x')
          + "\xE2\x82\xAC"
            "z"},
         "0123456789" + marker + "z",
         true},
        // Too small a limit for a tail: the head alone.
        {"tiny limit", 10, {"0123456789abc"}, "0123456789", true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        SharedPipeCollector collector(row.limit, SharedPipeCollector::Keep::headAndTail);
        for (const QByteArray& chunk : row.chunks)
            collector.append(chunk);
        EXPECT_EQ(collector.data(), row.data);
        EXPECT_LE(collector.data().size(), row.limit);
        EXPECT_EQ(collector.truncated(), row.truncated);
    }
}
