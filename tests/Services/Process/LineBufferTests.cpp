#include "Services/Process/LineBuffer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace veltor;

namespace {

QStringList lines(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

} // namespace

TEST(LineBuffer, HoldsBackTheUnfinishedTail)
{
    LineBuffer buffer;
    EXPECT_EQ(buffer.append("ab"), QStringList());
    EXPECT_EQ(buffer.append("c\nd"), lines({"abc"}));
    EXPECT_EQ(buffer.append("\n"), lines({"d"}));
    EXPECT_EQ(buffer.flushRecords(), QStringList());
    EXPECT_EQ(buffer.flush(), QString());
}

TEST(LineBuffer, SeparatorsInOneChunk)
{
    const struct {
        const char* chunk;
        QStringList lines;
        const char* rest;
    } table[] = {
        {"a\r\nb\n", lines({"a", "b"}), ""},
        {"a\n\nb\n", lines({"a", "", "b"}), ""},
        {"10%\r20%\r30%", lines({"10%", "20%"}), "30%"},
        {"\n", lines({""}), ""},
        {"a\n\r\nb", lines({"a", ""}), "b"},
        {"a\r\rb", lines({"a", ""}), "b"},
    };
    for (const auto& row : table) {
        LineBuffer buffer;
        EXPECT_EQ(buffer.append(row.chunk), row.lines) << row.chunk;
        EXPECT_EQ(buffer.flush(), QString::fromUtf8(row.rest)) << row.chunk;
    }
}

// A CR at the end of one chunk ends its line at once; the LF opening the next
// chunk is then a line of its own.
TEST(LineBuffer, CarriageReturnAtAChunkEnd)
{
    LineBuffer buffer;
    EXPECT_EQ(buffer.append("x\r"), lines({"x"}));
    EXPECT_EQ(buffer.append("\ny"), lines({""}));
    EXPECT_EQ(buffer.flush(), QStringLiteral("y"));
    EXPECT_EQ(buffer.flushRecords(), QStringList());
}

TEST(LineBuffer, CharactersSplitAcrossChunksStayWhole)
{
    LineBuffer buffer;
    // "grüß" with both two-byte characters cut between their bytes.
    EXPECT_EQ(buffer.append("gr\xC3"), QStringList());
    EXPECT_EQ(buffer.append("\xBC\xC3"), QStringList());
    EXPECT_EQ(buffer.append("\x9F\n"), QStringList{QStringLiteral("grüß")});
    // A four-byte character delivered one byte at a time.
    for (const char* piece : {"\xF0", "\x9F", "\xA7", "\xAC"})
        EXPECT_EQ(buffer.append(piece), QStringList());
    EXPECT_EQ(buffer.append("\r\n"), QStringList{QStringLiteral("\U0001F9EC")});
    // Bytes that are not UTF-8 become replacement characters, never a lost line.
    const QStringList broken = buffer.append("a\xFF"
                                             "b\n");
    ASSERT_EQ(broken.size(), 1);
    EXPECT_EQ(broken.first(), QStringLiteral("a\uFFFDb"));
}

TEST(LineBuffer, KeepsAtMostTheLastFourMebibytes)
{
    const qsizetype cap = LineBuffer::maxBufferedBytes;
    ASSERT_EQ(cap, 4194304);

    // One 5 MiB chunk: exactly its last 4 MiB stay.
    QByteArray big(5 * 1024 * 1024, 'a');
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = char('A' + (i / 4096) % 26);
    LineBuffer buffer;
    EXPECT_EQ(buffer.append(big), QStringList());
    EXPECT_EQ(buffer.flush(), QString::fromLatin1(big.right(cap)));

    // Across chunks: the head of a line longer than the cap is dropped. The cap
    // applies to everything held after the append, so the five bytes that end
    // the line push five more of its head out.
    LineBuffer across;
    EXPECT_EQ(across.append(QByteArray(3 * 1024 * 1024, 'a')), QStringList());
    EXPECT_EQ(across.append(QByteArray(2 * 1024 * 1024, 'b')), QStringList());
    const QStringList line = across.append("\nrest");
    ASSERT_EQ(line.size(), 1);
    EXPECT_EQ(line.first().size(), cap - 5);
    EXPECT_EQ(line.first().count(u'a'), cap - 2 * 1024 * 1024 - 5);
    EXPECT_EQ(across.flush(), QStringLiteral("rest"));

    // A chunk of exactly the cap followed by nothing more is kept whole.
    LineBuffer exact;
    EXPECT_EQ(exact.append(QByteArray(cap, 'z')), QStringList());
    EXPECT_EQ(exact.flush().size(), cap);
}

// The pipe and termination handlers of one stream may run on different threads;
// every chunk's lines come out whole.
TEST(LineBuffer, ConcurrentAppendsKeepLinesWhole)
{
    LineBuffer buffer;
    QStringList seen[2];
    auto writer = [&](int index, const char* line) {
        for (int i = 0; i < 2000; ++i)
            seen[index] += buffer.append(line);
    };
    std::thread first(writer, 0, "first line\n");
    std::thread second(writer, 1, "second line\n");
    first.join();
    second.join();
    QStringList all = seen[0] + seen[1];
    EXPECT_EQ(all.size(), 4000);
    EXPECT_EQ(all.count(QStringLiteral("first line")), 2000);
    EXPECT_EQ(all.count(QStringLiteral("second line")), 2000);
    EXPECT_EQ(buffer.flush(), QString());
}
