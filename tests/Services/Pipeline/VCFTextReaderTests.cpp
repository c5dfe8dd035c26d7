// The streaming VCF reader on whole-genome-shaped input: many BGZF blocks
// written by the real bgzip, damaged and cut-off streams, special files, line
// limits against inflation bombs, and line-end handling.
#include "Services/Pipeline/VCFTextReader.h"

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "TestProcesses.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <optional>

namespace veltor::test {
namespace {

class VCFFolder {
public:
    VCFFolder() : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/vcf-reader-XXXXXX")) {}
    QString file(const QString& name) const { return m_dir.path() + u'/' + name; }
    QString write(const QString& name, const QByteArray& contents) const
    {
        QFile out(file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(out.write(contents), contents.size());
        return out.fileName();
    }
    // `name` compressed by the real bgzip; returns the ".gz" path.
    QString bgzip(const QString& name, const QByteArray& contents) const
    {
        const QString plain = write(name, contents);
        const auto result = ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain},
                                               CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.combined().toStdString();
        return plain + QStringLiteral(".gz");
    }

private:
    QTemporaryDir m_dir;
};

QByteArray record(int i)
{
    // Lines of varying length, so lines straddle block and chunk boundaries everywhere.
    return QByteArrayLiteral("chr1\t") + QByteArray::number(i) + QByteArrayLiteral("\trs") + QByteArray::number(i * 7)
        + QByteArrayLiteral("\tA\tG\t50\tPASS\tDP=") + QByteArray::number(i % 97) + QByteArrayLiteral(";AN=")
        + QByteArray(i % 61, 'x') + '\n';
}

const QByteArray vcfHeader = "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=248956422>\n"
                             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";

// Reads every line; the error of a failed read, if any.
struct ReadOutcome {
    QList<QByteArray> lines;
    std::optional<VCFTextReadError> error;
};

ReadOutcome readAll(VCFTextReader& reader)
{
    ReadOutcome outcome;
    try {
        while (const auto line = reader.nextLine())
            outcome.lines.append(line->toByteArray());
    } catch (const VCFTextReadError& error) {
        outcome.error = error;
    }
    return outcome;
}

TEST(VCFTextReaderStreaming, ReadsEveryRecordOfAManyBlockBGZFFile)
{
    OrphanReaper reaper;
    VCFFolder folder;
    constexpr int records = 60000; // about 4 MB: dozens of BGZF blocks, many read chunks
    QByteArray vcf = vcfHeader;
    for (int i = 1; i <= records; ++i)
        vcf += record(i);
    const QString path = folder.bgzip(QStringLiteral("calls.vcf"), vcf);

    VCFTextReader reader(path);
    EXPECT_TRUE(reader.isCompressed());
    int headerLines = 0;
    int seen = 0;
    while (const auto line = reader.nextLine()) {
        if (line->startsWith('#')) {
            ++headerLines;
            continue;
        }
        ++seen;
        // Each line is exactly the record written, at its place.
        ASSERT_EQ(*line, QByteArrayView(record(seen)).chopped(1)) << "record " << seen;
    }
    EXPECT_EQ(headerLines, 3);
    EXPECT_EQ(seen, records);
    EXPECT_EQ(reader.lineNumber(), records + 3);
    EXPECT_FALSE(reader.nextLine().has_value());
}

TEST(VCFTextReaderStreaming, CutOrCorruptBGZFFailsClearly)
{
    OrphanReaper reaper;
    VCFFolder folder;
    QByteArray vcf = vcfHeader;
    for (int i = 1; i <= 20000; ++i)
        vcf += record(i);
    const QString path = folder.bgzip(QStringLiteral("source.vcf"), vcf);
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray compressed = source.readAll();
    ASSERT_GT(compressed.size(), 3 * 65536 / 4);

    QByteArray corrupt = compressed;
    for (qsizetype i = compressed.size() / 2; i < compressed.size() / 2 + 64; ++i)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    struct Case {
        const char* what;
        QByteArray bytes;
        std::optional<QString> message; // none: whatever zlib reports
    };
    const QList<Case> cases{
        {"cut in the middle", compressed.left(compressed.size() / 2), QStringLiteral("unexpected end of file")},
        {"cut one byte short", compressed.chopped(1), QStringLiteral("unexpected end of file")},
        {"corrupt in the middle", corrupt, std::nullopt},
        {"garbage after the end block", compressed + "VCF",
         QStringLiteral("trailing garbage after the compressed data")},
        {"one magic byte after the end block", compressed + "\x1f",
         QStringLiteral("trailing garbage after the compressed data")},
    };
    for (const Case& c : cases) {
        const QString damaged = folder.write(QStringLiteral("damaged.vcf.gz"), c.bytes);
        VCFTextReader reader(damaged);
        const ReadOutcome outcome = readAll(reader);
        ASSERT_TRUE(outcome.error.has_value()) << c.what;
        const auto* failed = std::get_if<VCFTextReadError::DecompressionFailed>(&outcome.error->value());
        ASSERT_NE(failed, nullptr) << c.what;
        EXPECT_EQ(failed->path, damaged) << c.what;
        if (c.message)
            EXPECT_EQ(failed->message, *c.message) << c.what;
        else
            EXPECT_FALSE(failed->message.isEmpty()) << c.what;
        // The lines before the damage were whole records, never a torn one.
        for (const QByteArray& line : outcome.lines)
            EXPECT_TRUE(line.startsWith('#') || line.count('\t') == 7) << c.what << ": " << line.constData();
        // A spent reader stays at its end.
        EXPECT_FALSE(reader.nextLine().has_value()) << c.what;
    }
    // Zero padding after the last member is accepted, as gzip accepts it.
    VCFTextReader padded(folder.write(QStringLiteral("padded.vcf.gz"), compressed + QByteArray(300000, '\0')));
    const ReadOutcome outcome = readAll(padded);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(outcome.lines.size(), 20003);
}

TEST(VCFTextReaderStreaming, SpecialFilesAreRefusedAtOnce)
{
    VCFFolder folder;
    const QString fifo = folder.file(QStringLiteral("calls.vcf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading would wait for a writer; the reader refuses it instead.
    for (const QString& path : {fifo, folder.file(QString()), QStringLiteral("/dev/null")}) {
        try {
            VCFTextReader reader(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const VCFTextReadError& error) {
            EXPECT_EQ(error, VCFTextReadError(VCFTextReadError::NotARegularFile{path}));
            EXPECT_FALSE(error.errorDescription().isEmpty());
        }
    }
    EXPECT_FALSE(VCFTextReader::isGzip(fifo));
}

TEST(VCFTextReaderStreaming, LinesPastTheLimitFailWithoutBeingHeld)
{
    VCFFolder folder;
    // 8 MiB of one line compress to a few KiB: an inflation bomb for a reader
    // that decodes whole files or whole lines.
    const QByteArray bomb = QByteArray("#CHROM\n") + QByteArray(8 * 1024 * 1024, 'A') + '\n';
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray compressed(qsizetype(deflateBound(&stream, uLong(bomb.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bomb.constData()));
    stream.avail_in = uInt(bomb.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    compressed.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);

    const QString path = folder.write(QStringLiteral("bomb.vcf.gz"), compressed);
    VCFTextReader limited(path, 1024 * 1024);
    const ReadOutcome outcome = readAll(limited);
    EXPECT_EQ(outcome.lines, QList<QByteArray>{"#CHROM"});
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(*outcome.error, VCFTextReadError(VCFTextReadError::LineTooLong{path, 2}));

    // Within the limit the same line is read whole; at exactly the limit too.
    VCFTextReader roomy(path, 8 * 1024 * 1024);
    const ReadOutcome whole = readAll(roomy);
    EXPECT_FALSE(whole.error.has_value());
    ASSERT_EQ(whole.lines.size(), 2);
    EXPECT_EQ(whole.lines[1].size(), 8 * 1024 * 1024);

    // The limit counts the line without its line end.
    VCFTextReader small(QByteArrayView("abcd\r\nabcde\n"), QStringLiteral("memory.vcf"), false, 4);
    const ReadOutcome cut = readAll(small);
    EXPECT_EQ(cut.lines, QList<QByteArray>{"abcd"});
    ASSERT_TRUE(cut.error.has_value());
    EXPECT_EQ(*cut.error, VCFTextReadError(VCFTextReadError::LineTooLong{QStringLiteral("memory.vcf"), 2}));
}

TEST(VCFTextReaderStreaming, LineEndsAndByteOrderMark)
{
    struct Case {
        const char* what;
        QByteArray text;
        QList<QByteArray> lines;
    };
    const QList<Case> cases{
        {"CRLF", "##a\r\nchr1\t1\r\n", {"##a", "chr1\t1"}},
        {"lone CR kept", "a\rb\n", {"a\rb"}},
        {"last line unterminated", "a\nb", {"a", "b"}},
        {"CR of an unterminated last line kept", "a\r", {"a\r"}},
        {"empty lines kept", "\n\na\n", {"", "", "a"}},
        {"byte order mark dropped", "\xEF\xBB\xBF##fileformat=VCFv4.3\n", {"##fileformat=VCFv4.3"}},
        {"byte order mark only at the start",
         "a\n\xEF\xBB\xBF"
         "b\n",
         {"a",
          "\xEF\xBB\xBF"
          "b"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        VCFTextReader reader(c.text, QStringLiteral("memory.vcf"), false);
        const ReadOutcome outcome = readAll(reader);
        EXPECT_FALSE(outcome.error.has_value()) << c.what;
        EXPECT_EQ(outcome.lines, c.lines) << c.what;
    }
    // Invalid UTF-8 anywhere fails, naming the file; overlong forms and surrogates too.
    for (const QByteArray& bad : {QByteArray("ok\nGr\xf6\xdf"
                                             "e\n"),
                                  QByteArray("\xC0\xAF\n"), QByteArray("\xED\xA0\x80\n"),
                                  QByteArray("\xF4\x90\x80\x80\n"), QByteArray("cut \xE2\x82")}) {
        VCFTextReader reader(bad, QStringLiteral("memory.vcf"), false);
        const ReadOutcome outcome = readAll(reader);
        ASSERT_TRUE(outcome.error.has_value()) << bad.toHex().constData();
        EXPECT_EQ(*outcome.error, VCFTextReadError(VCFTextReadError::DecodingFailed{QStringLiteral("memory.vcf")}));
    }
}

} // namespace
} // namespace veltor::test
