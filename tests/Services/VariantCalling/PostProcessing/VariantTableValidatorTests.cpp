// The byte-level column check of the variant table, fed in chunks of every
// size so a line split across two reads is judged like a whole one.

#include "Services/VariantCalling/PostProcessing/VariantTableValidator.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

const QByteArray good = "chr1\t100\trs1\tA\tG\t50\tPASS\t30\t0/1";

struct Validated {
    QByteArrayList kept;
    VariantTableValidator::Counts counts;
};

Validated validate(const QByteArray& text, qsizetype chunk,
                   qsizetype maximumLine = VariantTableValidator::defaultMaximumLineBytes)
{
    Validated run;
    VariantTableValidator validator([&run](QByteArrayView line) { run.kept.append(line.toByteArray()); }, maximumLine);
    for (qsizetype at = 0; at < text.size(); at += chunk)
        validator.consume(QByteArrayView(text).sliced(at, std::min(chunk, text.size() - at)));
    validator.finish();
    run.counts = validator.counts();
    return run;
}

struct Case {
    const char* what;
    QByteArray text;
    qint64 candidates;
    qint64 kept;
    QList<qint64> droppedPieces;
};

class VariantTableValidatorCases : public ::testing::TestWithParam<qsizetype> {};

TEST_P(VariantTableValidatorCases, KeepsExactlyTheNineColumnLinesInOrder)
{
    QByteArray fiveHundredAndOneBad;
    for (int i = 0; i < 250; ++i)
        fiveHundredAndOneBad += good + '\n';
    fiveHundredAndOneBad += "chr1\t7\t.\tA\tG\t50\tPASS\t30\n"; // 8 pieces
    for (int i = 0; i < 250; ++i)
        fiveHundredAndOneBad += good + '\n';
    const Case cases[] = {
        {"empty text", "", 0, 0, {}},
        {"line feeds only", "\n\n\n", 0, 0, {}},
        {"one line with eight columns among 500 good ones", fiveHundredAndOneBad, 501, 500, {8}},
        {"nine empty pieces pass", "\t\t\t\t\t\t\t\t\n", 1, 1, {}},
        {"last line without a line feed counts", good + '\n' + good, 2, 2, {}},
        {"blank lines between are not candidates", good + "\n\n" + good + "\n\n", 2, 2, {}},
        {"ten pieces and one piece are dropped", good + "\textra\nlonely\n" + good + '\n', 3, 1, {10, 1}},
    };
    for (const Case& c : cases) {
        const Validated run = validate(c.text, GetParam());
        EXPECT_EQ(run.counts.candidates, c.candidates) << c.what;
        EXPECT_EQ(run.counts.kept, c.kept) << c.what;
        EXPECT_EQ(run.counts.dropped, c.droppedPieces.size()) << c.what;
        QList<qint64> pieces;
        for (const auto& dropped : run.counts.droppedDetails)
            pieces.append(dropped.pieces);
        EXPECT_EQ(pieces, c.droppedPieces) << c.what;
        ASSERT_EQ(run.kept.size(), c.kept) << c.what;
        for (const QByteArray& line : run.kept)
            EXPECT_EQ(line.count('\t'), 8) << c.what; // kept lines come out whole and unchanged
    }
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, VariantTableValidatorCases, ::testing::Values(1, 2, 7, 64, 1 << 20));

TEST(VariantTableValidator, DroppedLineShowsItsNumberAndFirstEightyCharacters)
{
    // 100 characters, many of them two or more bytes, including one grapheme of
    // a base letter and a combining mark: the cut is after 80 characters, not bytes.
    QByteArray line;
    for (int i = 0; i < 99; ++i)
        line += (i % 2) ? QByteArray("\xC3\xA4") : QByteArray("e\xCC\x81");
    line += "x";
    const Validated run = validate(good + '\n' + line + '\n', 3);
    ASSERT_EQ(run.counts.droppedDetails.size(), 1);
    const auto& dropped = run.counts.droppedDetails.first();
    EXPECT_EQ(dropped.candidateNumber, 2);
    EXPECT_EQ(dropped.pieces, 1);
    QString expected;
    for (int i = 0; i < 80; ++i)
        expected += (i % 2) ? QString::fromUtf8("\xC3\xA4") : QString::fromUtf8("e\xCC\x81");
    EXPECT_EQ(dropped.excerpt, expected);
    EXPECT_EQ(VariantTableValidator::excerpt("kurz", 80), QStringLiteral("kurz"));
}

TEST(VariantTableValidator, LineOverTheLimitIsDroppedWithoutBeingHeldAndTheNextIsKept)
{
    const QByteArray huge = "chr1\t1\t.\t" + QByteArray(5000, 'A') + "\tG\t50\tPASS\t30\t0/1";
    const Validated run = validate(good + '\n' + huge + '\n' + good + '\n', 100, 1000);
    EXPECT_EQ(run.counts.candidates, 3);
    EXPECT_EQ(run.counts.kept, 2);
    ASSERT_EQ(run.counts.droppedDetails.size(), 1);
    EXPECT_TRUE(run.counts.droppedDetails.first().tooLong);
    EXPECT_EQ(run.counts.droppedDetails.first().pieces, 9);
    EXPECT_TRUE(run.counts.droppedDetails.first().excerpt.startsWith(QStringLiteral("chr1\t1\t.\tAAAA")));
    EXPECT_EQ(run.kept, QByteArrayList({good, good}));
}

TEST(VariantTableValidator, EveryDroppedLineIsCountedButOnlyTheFirstThousandAreKeptForWarnings)
{
    QByteArray text;
    for (int i = 0; i < 1500; ++i)
        text += "bad line\n";
    const Validated run = validate(text, 4096);
    EXPECT_EQ(run.counts.dropped, 1500);
    EXPECT_EQ(run.counts.droppedDetails.size(), VariantTableValidator::droppedLineDetailLimit);
    EXPECT_EQ(run.counts.droppedDetails.last().candidateNumber, 1000);
}

TEST(VariantTableValidator, HeaderRowNamesTheNineColumns)
{
    EXPECT_EQ(VariantTableValidator::headerRow(), QByteArray("CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tDP\tGT"));
}

} // namespace
} // namespace veltor
