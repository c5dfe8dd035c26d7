#include "Services/Process/ToolOutputFile.h"

#include "Models/VeltorError.h"
#include "Services/Core/Localization.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace veltor;
using ReadError = ToolOutputFile::ReadError;

namespace {

template <class Case> std::optional<Case> readErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ReadError& error) {
        if (const auto* c = std::get_if<Case>(&error.value()))
            return *c;
        ADD_FAILURE() << "other read error: " << error.errorDescription().toStdString();
    }
    return std::nullopt;
}

} // namespace

TEST(ToolOutputFile, LinesOfCompleteFiles)
{
    test::TestRoot root;
    const struct {
        QByteArray contents;
        QStringList lines;
    } table[] = {
        {"a\n\nb\n", {QStringLiteral("a"), QStringLiteral("b")}},
        {"", {}},
        {"\n\n", {}},
        {"chr1\t100\tA\tG\n", {QStringLiteral("chr1\t100\tA\tG")}},
        {"gr\xC3\xBC\xC3\x9F\n", {QStringLiteral("grüß")}},
        // CR LF line ends split like LF; a bare CR inside a line stays.
        {"a\r\nb\r\n\r\n", {QStringLiteral("a"), QStringLiteral("b")}},
        {"a\rb\n", {QStringLiteral("a\rb")}},
    };
    int index = 0;
    for (const auto& row : table) {
        const QString path = root.writeFile(QStringLiteral("out%1.txt").arg(index++), row.contents);
        EXPECT_EQ(ToolOutputFile::lines(path), row.lines) << row.contents.toStdString();
    }
}

TEST(ToolOutputFile, RefusesHalfWrittenAndNonUtf8Files)
{
    test::TestRoot root;
    const QString unterminated = root.writeFile(QStringLiteral("a.txt"), "a\nb");
    const auto incomplete = readErrorOf<ReadError::IncompleteLastLine>([&] { ToolOutputFile::lines(unterminated); });
    ASSERT_TRUE(incomplete.has_value());
    EXPECT_EQ(incomplete->path, unterminated);

    // Both faults: the missing line feed is reported.
    const QString both = root.writeFile(QStringLiteral("b.txt"), "a\xFF\nb");
    EXPECT_TRUE(readErrorOf<ReadError::IncompleteLastLine>([&] { ToolOutputFile::lines(both); }).has_value());

    for (const QByteArray& bad : {QByteArray("\xFF\n"), QByteArray("\xC0\xAF\n"), QByteArray("\xED\xA0\x80\n"),
                                  QByteArray("\xF4\x90\x80\x80\n"), QByteArray("ok\xE2\x82\n")}) {
        const QString path = root.writeFile(QStringLiteral("bad.txt"), bad);
        const auto notUtf8 = readErrorOf<ReadError::NotUTF8>([&] { ToolOutputFile::lines(path); });
        EXPECT_TRUE(notUtf8.has_value()) << bad.toHex().toStdString();
    }
}

TEST(ToolOutputFile, FileSystemFailuresAreVeltorErrors)
{
    test::TestRoot root;
    const QString missing = root.file(QStringLiteral("none.txt"));
    EXPECT_THROW(ToolOutputFile::lines(missing), VeltorError);
    EXPECT_THROW(ToolOutputFile::lineCount(missing), VeltorError);
    try {
        ToolOutputFile::lines(missing);
    } catch (const VeltorError& error) {
        EXPECT_EQ(error.value(), VeltorError::Value(VeltorError::FileNotFound{missing}));
    }
    EXPECT_THROW(ToolOutputFile::lines(root.path()), VeltorError);
    EXPECT_THROW(ToolOutputFile::lineCount(root.path()), VeltorError);
}

TEST(ToolOutputFile, LineCountCountsNonEmptyRuns)
{
    test::TestRoot root;
    const struct {
        QByteArray contents;
        qint64 count;
    } table[] = {
        {"a\n\nb", 2}, {"\n\n", 0}, {"", 0}, {"a", 1}, {"a\nb\n", 2}, {"\n\na\n\n", 1}, {"\xFF\xFE\n", 1},
    };
    for (const auto& row : table) {
        const QString path = root.writeFile(QStringLiteral("count.txt"), row.contents);
        EXPECT_EQ(ToolOutputFile::lineCount(path), row.count) << row.contents.toStdString();
    }

    // Line feeds on both sides of the 1 MiB read boundary.
    constexpr qsizetype mib = 1024 * 1024;
    QByteArray acrossBoundary(mib - 1, 'a');
    acrossBoundary += "\n\nb";
    EXPECT_EQ(ToolOutputFile::lineCount(root.writeFile(QStringLiteral("big1.txt"), acrossBoundary)), 2);
    QByteArray endsAtBoundary(mib - 1, 'a');
    acrossBoundary = endsAtBoundary + "\n" + "\n" + QByteArray(mib, 'c') + "\n";
    EXPECT_EQ(ToolOutputFile::lineCount(root.writeFile(QStringLiteral("big2.txt"), acrossBoundary)), 2);
    EXPECT_EQ(ToolOutputFile::lineCount(root.writeFile(QStringLiteral("big3.txt"), endsAtBoundary + "\n")), 1);
}

TEST(ToolOutputFile, RequireUntruncated)
{
    ProcessRunner::Result result(QStringLiteral("x"), QString(), 0, false, false);
    EXPECT_NO_THROW(ToolOutputFile::requireUntruncated(result, QStringLiteral("bcftools query (PGS)")));
    result.outputTruncated = true;
    const auto truncated = readErrorOf<ReadError::TruncatedStdout>(
        [&] { ToolOutputFile::requireUntruncated(result, QStringLiteral("bcftools query (PGS)")); });
    ASSERT_TRUE(truncated.has_value());
    EXPECT_EQ(truncated->tool, QStringLiteral("bcftools query (PGS)"));
}

TEST(ToolOutputFile, DescriptionsNameTheFileNotItsFolders)
{
    const Language saved = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::english);
    const QString path = QStringLiteral("/home/someone/private/run 7/scores.tsv");
    const QString notUtf8 = ReadError(ReadError::NotUTF8{path}).errorDescription();
    EXPECT_EQ(notUtf8, QStringLiteral("The file scores.tsv is not valid UTF-8 text."));
    const QString incomplete = ReadError(ReadError::IncompleteLastLine{path}).errorDescription();
    EXPECT_TRUE(incomplete.contains(QStringLiteral("scores.tsv")));
    EXPECT_FALSE(incomplete.contains(QStringLiteral("private")));
    EXPECT_TRUE(ReadError(ReadError::TruncatedStdout{QStringLiteral("bcftools query ClinVar (ACMG-SF)")})
                    .errorDescription()
                    .contains(QStringLiteral("bcftools query ClinVar (ACMG-SF)")));
    Localization::setInterfaceLanguage(saved);
}
