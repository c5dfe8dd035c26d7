#include "Services/Alignment/FastpProgress.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

TEST(FastpProgress, ReadCountsOfVerboseLines)
{
    const struct {
        const char* line;
        std::optional<qint64> expected;
    } cases[] = {
        {"Read1: loaded 2.5M reads", 2'500'000},
        {"Read1: loaded 2,5 m reads", 2'500'000},
        {"Read2: loaded 1200 reads", 1'200},
        {"[02:43:31] loaded 1M reads ", 1'000'000}, // single-end input has no "Read1:"
        {"reads processed: 3K", 3'000},
        {"processed reads: 42", 42},
        {"reads processed: 10 (5%)", std::nullopt},
        {"Read1: loaded 1,234,567 reads", std::nullopt}, // thousands separators
        {"total reads: 1100000", std::nullopt},
        {"Read1 before filtering:", std::nullopt},
        {"Read1: loaded 99999999999999999999M reads", std::nullopt}, // beyond 64 bits
        {"preloaded 5 reads", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FastpProgress::verboseReadCount(QString::fromUtf8(c.line)), c.expected) << c.line;
}

TEST(FastpProgress, FormattedCounts)
{
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {
        {0, "0 Reads"},
        {999, "999 Reads"},
        {1'000, "1 Tsd Reads"},
        {999'999, "1000 Tsd Reads"},
        {1'000'000, "1 Mio Reads"},
        {12'345'678, "12 Mio Reads"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FastpProgress::formatReads(c.count), QString::fromUtf8(c.text)) << c.count;
}

} // namespace
} // namespace veltor
