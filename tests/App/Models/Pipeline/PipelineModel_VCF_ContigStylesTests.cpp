// The contig style of indexed VCFs through real bcftools, and the rename maps
// as written files.

#include "ContigStyleTestData.h"

#include "Services/Core/Error.h"
#include "support/SpecialFiles.h"

#include <QCoreApplication>

namespace veltor {
namespace {

using namespace veltor::test;

class ContigStyles : public ::testing::Test, protected ContigStylePipeline {
protected:
    void SetUp() override
    {
        if (!haveContigTools())
            GTEST_SKIP() << "bcftools/bgzip/tabix not installed";
    }

    std::optional<bool> style(const QString& file, const QString& bcftools = contigTool("bcftools"))
    {
        std::optional<std::optional<bool>> answer;
        pipeline->referenceUsesChrPrefix(file, bcftools, CancellationToken(),
                                         [&](std::optional<bool> result) { answer = result; });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
};

TEST_F(ContigStyles, FirstIndexedContigDecidesOnRealFiles)
{
    struct Case {
        const char* what;
        QList<TinyRecord> records;
        bool index;
        std::optional<bool> expected;
    };
    const QList<Case> cases = {
        {"chr1 first", {{"chr1", 10, "A", "G"}, {"2", 10, "A", "G"}}, true, true},
        {"1 first", {{"1", 10, "A", "G"}, {"chr2", 10, "A", "G"}}, true, false},
        {"upper-case CHR", {{"CHR1", 10, "A", "G"}}, true, false},
        {"mixed-case Chr", {{"Chr1", 10, "A", "G"}}, true, false},
        {"unplaced chr contig", {{"chrUn_KI270302v1", 10, "A", "G"}}, true, true},
        {"MT only", {{"MT", 10, "A", "G"}}, true, false},
        {"no index", {{"chr1", 10, "A", "G"}}, false, std::nullopt},
        {"no records", {}, true, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = root.file(QStringLiteral("styles/%1.vcf.gz").arg(++n));
        writeVCFGz(path, vcfText(c.records, {}, false), c.index);
        EXPECT_EQ(style(path), c.expected) << c.what;
    }
    // Not a single line is logged by the style check.
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(u'\n').toStdString();
    EXPECT_EQ(operation.model->activeProcess(), nullptr);
}

TEST_F(ContigStyles, UnusableFilesAndToolsAreUndeterminedWithoutALogLine)
{
    const QString good = root.file(QStringLiteral("good.vcf.gz"));
    writeVCFGz(good, vcfText({{"chr1", 10, "A", "G"}}, {}, false));
    EXPECT_EQ(style(root.file(QStringLiteral("missing.vcf.gz"))), std::nullopt);
    EXPECT_EQ(style(good, root.file(QStringLiteral("no-such-bcftools"))), std::nullopt);
    // A FIFO is not handed to bcftools at all: the answer comes without a writer.
    const QString fifo = root.file(QStringLiteral("fifo.vcf.gz"));
    ASSERT_TRUE(plantSpecialFile(SpecialKind::fifo, fifo));
    QCoreApplication::processEvents();
    const auto runsBefore = pipeline->pipelinePerformanceRecorder().events().size();
    EXPECT_EQ(style(fifo), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(pipeline->pipelinePerformanceRecorder().events().size(), runsBefore);
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(u'\n').toStdString();
}

TEST_F(ContigStyles, ACancelledTaskIsUndetermined)
{
    const QString good = root.file(QStringLiteral("good.vcf.gz"));
    writeVCFGz(good, vcfText({{"chr1", 10, "A", "G"}}, {}, false));
    CancellationToken token;
    token.cancel();
    std::optional<std::optional<bool>> answer;
    pipeline->referenceUsesChrPrefix(good, contigTool("bcftools"), token,
                                     [&](std::optional<bool> result) { answer = result; });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST_F(ContigStyles, MapsAreWrittenWholeAndReplacedOnASecondWrite)
{
    const QString folder = root.file(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Something already at the names is replaced.
    writeText(folder + QStringLiteral("/_veltor_chr2num.txt"), "stale\n");
    const PipelineModel::RenameMaps maps = pipeline->writeRenameMaps(folder);
    EXPECT_EQ(maps.chr2num, folder + QStringLiteral("/_veltor_chr2num.txt"));
    EXPECT_EQ(maps.num2chr, folder + QStringLiteral("/_veltor_num2chr.txt"));
    const QByteArray chr2num = readAll(maps.chr2num);
    const QByteArray num2chr = readAll(maps.num2chr);
    EXPECT_EQ(chr2num.split('\n').size(), 25);
    EXPECT_TRUE(chr2num.startsWith("chr1\t1\nchr2\t2\n"));
    EXPECT_TRUE(chr2num.endsWith("\nchrX\tX\nchrY\tY\nchrM\tMT"));
    EXPECT_TRUE(num2chr.startsWith("1\tchr1\n"));
    EXPECT_TRUE(num2chr.endsWith("\nMT\tchrM"));

    const PipelineModel::RenameMaps again = pipeline->writeRenameMaps(folder);
    EXPECT_EQ(readAll(again.chr2num), chr2num);
    EXPECT_EQ(readAll(again.num2chr), num2chr);
    // Only the two maps: no temporary file stays behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(ContigStyles, WritingIntoAMissingFolderThrowsAndCreatesNothing)
{
    const QString folder = root.file(QStringLiteral("absent"));
    EXPECT_THROW(pipeline->writeRenameMaps(folder), Error);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
} // namespace veltor
