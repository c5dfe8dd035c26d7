// The VerifyBamID2 table parser and its levels, the publisher of QC results,
// the VCF text reader on plain, gzip and BGZF files, and the polygenic score
// summary texts.
#include "Services/Pipeline/QCResultPublisher.h"
#include "Services/Pipeline/VCFTextReader.h"
#include "Services/Pipeline/VerifyBamID2SelfSMParser.h"

#include "Platform/PosixError.h"
#include "Services/Analysis/PolygenicScore/PolygenicScoreSummary.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Localization.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>

namespace veltor::test {
namespace {

using Level = VerifyBamID2SelfSMResult::ContaminationLevel;
namespace Parser = VerifyBamID2SelfSMParser;

class Folder {
public:
    Folder() : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/qc-parsers-XXXXXX")) {}
    QString file(const QString& name) const { return m_dir.path() + u'/' + name; }
    QString write(const QString& name, const QByteArray& contents) const
    {
        QFile out(file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents);
        return out.fileName();
    }

private:
    QTemporaryDir m_dir;
};

QByteArray gzipMember(const QByteArray& data)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The whole text as the streaming reader gives it, each line ended by "\n".
QString readVCFText(const QString& path)
{
    VCFTextReader reader(path);
    QString text;
    while (const auto line = reader.nextLine())
        text += QString::fromUtf8(*line) + u'\n';
    return text;
}

const QString header = QStringLiteral("#SEQ_ID\tRG\tCHIP_ID\t#SNPS\t#READS\tAVG_DP\tFREEMIX\tFREELK1\tFREELK0\n");

QString table(const QString& freeMix, const QString& snps = QStringLiteral("9800"))
{
    return header + QStringLiteral("S1\tNA\tNA\t%1\t123456\t31.5\t%2\t1.0\t2.0\n").arg(snps, freeMix);
}

TEST(VerifyBamID2SelfSMParser, ReadsTheTableAndItsLevel)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<double> freeMix;
        Level level;
    };
    const QList<Case> cases{
        {"normal", table("0.0012"), 0.0012, Level::normal},
        {"just elevated", table("0.01"), 0.01, Level::elevated},
        {"below high", table("0.0299"), 0.0299, Level::elevated},
        {"high", table("0.03"), 0.03, Level::high},
        {"above one", table("1.2"), std::nullopt, Level::notAssessable},
        {"nan", table("nan"), std::nullopt, Level::notAssessable},
        {"not a number", table("0.01x"), std::nullopt, Level::notAssessable},
        {"negative snp count", table("0.001", "-5"), std::nullopt, Level::notAssessable},
        {"two data rows", table("0.001") + QStringLiteral("S2\tNA\tNA\t1\t1\t1\t0.001\t1\t2\n"), std::nullopt,
         Level::notAssessable},
        {"one column too many", header + QStringLiteral("S1\tNA\tNA\t9800\t123456\t31.5\t0.001\t1\t2\textra\n"),
         std::nullopt, Level::notAssessable},
        {"repeated column", QStringLiteral("#SEQ_ID\tFREEMIX\tSEQ_ID\nS1\t0.001\tS1\n"), std::nullopt,
         Level::notAssessable},
        {"only FREE_MIX", QStringLiteral("#SEQ_ID\tFREE-MIX\tFREEMIX_SE\nS1\t0.001\t0.0001\n"), std::nullopt,
         Level::notAssessable},
        {"comment and blank lines around the data",
         QStringLiteral("\n  \n") + header
             + QStringLiteral("## a comment\n\r\nS1\tNA\tNA\t9800\t123456\t31.5\t0.02\t1\t2\r\n"),
         0.02, Level::elevated},
        {"blank separated", QStringLiteral("SEQ_ID  RG   #SNPS READS AVG_DP FREEMIX\nS1 NA 9800   12 30.1 0.0005\n"),
         0.0005, Level::normal},
    };
    for (const Case& c : cases) {
        const VerifyBamID2SelfSMResult result = Parser::parse(c.text, QStringLiteral("fallback"));
        EXPECT_EQ(result.freeMix, c.freeMix) << c.name;
        EXPECT_EQ(result.level(), c.level) << c.name;
        EXPECT_EQ(result.sampleID, QStringLiteral("S1")) << c.name;
    }

    const auto normal = Parser::parse(table("0.0012"), QStringLiteral("x"));
    EXPECT_EQ(normal.snpCount, 9800);
    EXPECT_EQ(normal.readCount, 123456);
    EXPECT_EQ(normal.averageDepth, 31.5);
    EXPECT_EQ(normal.rawFields.value(QStringLiteral("SNPS")), QStringLiteral("9800"));
    EXPECT_FALSE(normal.reportWarningDE().has_value());
    ASSERT_TRUE(normal.contaminationPercent().has_value());
    EXPECT_NEAR(*normal.contaminationPercent(), 0.12, 1e-12);

    // The counts stay filled when the structure check fails.
    const auto twoRows = Parser::parse(table("0.001") + QStringLiteral("S2\t1\t1\t1\t1\t1\t0.001\t1\t2\n"), "x");
    EXPECT_EQ(twoRows.snpCount, 9800);
    EXPECT_FALSE(twoRows.contaminationPercent().has_value());
}

TEST(VerifyBamID2SelfSMParser, SampleFallbackAndWarnings)
{
    const auto noHeader = Parser::parse(QStringLiteral("SEQ_ID\tSNPS\nS1\t5\n"), QStringLiteral("S9"));
    EXPECT_EQ(noHeader.sampleID, QStringLiteral("S9"));
    EXPECT_TRUE(noHeader.rawFields.isEmpty());
    EXPECT_EQ(noHeader.level(), Level::notAssessable);
    EXPECT_EQ(noHeader.reportWarningDE(),
              QStringLiteral("VerifyBamID2 konnte keine FREEMIX-Kontaminationsschätzung ausgeben; eine "
                             "Kontaminationsaussage entfällt."));

    EXPECT_EQ(Parser::parse(QStringLiteral("#SEQ_ID\tRG\tFREEMIX\n.\tRG7\t0.001\n"), "f").sampleID,
              QStringLiteral("RG7"));
    EXPECT_EQ(Parser::parse(QStringLiteral("#SEQ_ID\tRG\tFREEMIX\n.\t\t0.001\n"), "f").sampleID, QStringLiteral("f"));

    EXPECT_EQ(Parser::parse(table("0.025"), "f").reportWarningDE(),
              QStringLiteral("VerifyBamID2 zeigt eine erhöhte FREEMIX-Schätzung (2,50 %). Genotypische "
                             "Berichtsaussagen sollten mit Coverage, Mappingqualität und Labor-/Probenkontext "
                             "gegengeprüft werden."));
    EXPECT_EQ(Parser::parse(table("0.1234"), "f").reportWarningDE(),
              QStringLiteral("VerifyBamID2 zeigt eine hohe FREEMIX-Schätzung (12,34 %). Die Probe kann kontaminiert "
                             "oder vermischt sein; reportierte Varianten/HLA-/PGx-/Risikosignale sind nur mit "
                             "zusätzlicher Qualitätsprüfung belastbar."));

    EXPECT_EQ(Parser::normalizedColumnName(QStringLiteral("##free-mix#")), QStringLiteral("FREE_MIX"));
    EXPECT_EQ(Parser::normalizedColumns(QStringLiteral(" a \t\t b")), (QStringList{"a", "", "b"}));
    const QMap<QString, QString> fields{{"SNPS", " 12"}, {"NUM_SNPS", "+7"}, {"AVG_DP", "1e1"}, {"DEPTH", "x"}};
    EXPECT_EQ(Parser::firstInt(fields, {"#snps", "num-snps"}), 7);
    EXPECT_EQ(Parser::firstDouble(fields, {"DEPTH", "AVG_DP"}), 10.0);
    EXPECT_FALSE(Parser::firstString(fields, {"RG"}).has_value());
}

TEST(VerifyBamID2SelfSMParser, FilesAndPublishing)
{
    const Language previous = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::german);
    Folder folder;
    const QString good = folder.write(QStringLiteral("S1.selfSM"), table("0.002").toUtf8());
    const QString bad = folder.write(QStringLiteral("S2.selfSM"), QByteArray("#SEQ_ID\tSNPS\nS2\t1\n"));

    EXPECT_EQ(Parser::parseFile(good).freeMix, 0.002);
    try {
        Parser::parseFile(bad);
        ADD_FAILURE() << "an unusable table was accepted";
    } catch (const Parser::ParseError& error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Die VerifyBamID2-Ergebnisdatei enthält keine eindeutige, gültige Proben-QC."));
    }
    try {
        Parser::parseFile(folder.file(QStringLiteral("missing.selfSM")));
        ADD_FAILURE() << "a missing file was read";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }

    // A link, the destination itself and an unusable table are never published.
    const QString link = folder.file(QStringLiteral("link.selfSM"));
    ASSERT_TRUE(QFile::link(good, link));
    const QString destination = folder.file(QStringLiteral("published.selfSM"));
    EXPECT_THROW(QCResultPublisher::publishVerifyBamID2(link, destination), FileError);
    EXPECT_THROW(QCResultPublisher::publishVerifyBamID2(good, folder.file(QStringLiteral("./x/../S1.selfSM"))),
                 FileError);
    EXPECT_THROW(QCResultPublisher::publishVerifyBamID2(bad, destination), Parser::ParseError);
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(QFileInfo::exists(bad));
    EXPECT_THROW(QCResultPublisher::requireCurrentFile(folder.file(QStringLiteral("none")), destination), PosixError);

    const auto published = QCResultPublisher::publishVerifyBamID2(good, destination);
    EXPECT_EQ(published.level(), Level::normal);
    EXPECT_FALSE(QFileInfo::exists(good));
    QFile result(destination);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), table("0.002").toUtf8());
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".publishing")));
    Localization::setInterfaceLanguage(previous);
}

TEST(VCFTextReader, ReadsPlainGzipAndBGZF)
{
    OrphanReaper reaper;
    Folder folder;
    QByteArray vcf = "##fileformat=VCFv4.2\n##contig=<ID=chrM,length=16569>\n"
                     "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";
    for (int i = 1; i <= 4000; ++i)
        vcf += QStringLiteral("chrM\t%1\t.\tA\tG\t50\tPASS\tDP=%2;NOTE=Größe\n").arg(i).arg(i % 97).toUtf8();
    const QString expected = QString::fromUtf8(vcf);

    const QString plain = folder.write(QStringLiteral("calls.txt"), vcf);
    EXPECT_FALSE(VCFTextReader::isGzip(plain));
    EXPECT_EQ(readVCFText(plain), expected);

    // The magic bytes decide for a name without ".gz".
    const QString gz = folder.write(QStringLiteral("calls.vcf"), gzipMember(vcf));
    EXPECT_TRUE(VCFTextReader::isGzip(gz));
    EXPECT_EQ(readVCFText(gz), expected);

    // Several members, as bgzip writes them (64 KiB blocks and the end block).
    const QString forBgzip = folder.write(QStringLiteral("bgzf.vcf"), vcf);
    const auto bgzip = ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), forBgzip},
                                          CancellationToken::none());
    ASSERT_TRUE(bgzip.isSuccess()) << bgzip.combined().toStdString();
    EXPECT_EQ(readVCFText(forBgzip + QStringLiteral(".gz")), expected);

    const QByteArray twoMembers = gzipMember(vcf.left(100)) + gzipMember(vcf.mid(100)) + QByteArray(512, '\0');
    EXPECT_EQ(readVCFText(folder.write(QStringLiteral("members.bin"), twoMembers)), expected);
    EXPECT_EQ(readVCFText(folder.write(QStringLiteral("empty.vcf"), QByteArray())), QString());
}

TEST(VCFTextReader, FailuresNameThePath)
{
    const Language previous = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::german);
    Folder folder;
    const QByteArray member = gzipMember(QByteArray("##fileformat=VCFv4.2\n").repeated(200));
    QByteArray flipped = member;
    flipped[member.size() / 2] = char(flipped[member.size() / 2] ^ 0x55);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const QList<Case> cases{
        {"plain text named .gz", QByteArray("##fileformat=VCFv4.2\n"), QStringLiteral("incorrect header check")},
        {"truncated", member.left(member.size() - 10), QStringLiteral("unexpected end of file")},
        {"empty", QByteArray(), QStringLiteral("unexpected end of file")},
        {"trailing garbage", member + "garbage", QStringLiteral("trailing garbage after the compressed data")},
    };
    for (const Case& c : cases) {
        const QString path = folder.write(QStringLiteral("bad.vcf.GZ"), c.bytes);
        try {
            readVCFText(path);
            ADD_FAILURE() << c.name << ": read";
        } catch (const VCFTextReadError& error) {
            EXPECT_EQ(error, VCFTextReadError(VCFTextReadError::DecompressionFailed{path, c.message})) << c.name;
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("VCF konnte nicht dekomprimiert werden (") + path + QStringLiteral("): ")
                          + c.message);
        }
    }
    // A corrupted body fails too, with zlib's or the checksum's message.
    EXPECT_THROW(readVCFText(folder.write(QStringLiteral("flipped.gz"), flipped)), VCFTextReadError);

    const QString latin1 = folder.write(QStringLiteral("latin1.vcf"),
                                        QByteArray("##INFO=Gr\xf6\xdf"
                                                   "e\n"));
    try {
        readVCFText(latin1);
        ADD_FAILURE() << "invalid UTF-8 was read";
    } catch (const VCFTextReadError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("VCF enthält kein gültiges UTF-8 (") + latin1 + u')');
    }
    EXPECT_THROW(readVCFText(folder.file(QStringLiteral("missing.vcf"))), PosixError);
    EXPECT_FALSE(VCFTextReader::isGzip(folder.file(QStringLiteral("missing.vcf"))));
    EXPECT_EQ(
        VCFTextReadError(VCFTextReadError::DecompressionFailed{QStringLiteral("/x.gz"), QString()}).errorDescription(),
        QStringLiteral("VCF konnte nicht dekomprimiert werden (/x.gz)"));
    Localization::setInterfaceLanguage(previous);
}

TEST(VCFTextReader, DamagedStreamsFailCleanly)
{
    Folder folder;
    const QByteArray text = QByteArray("chrM\t1\t.\tA\tG\t50\tPASS\tDP=3\n").repeated(50);
    const QByteArray stream = gzipMember(text.left(700)) + gzipMember(text.mid(700));
    const QString path = folder.file(QStringLiteral("damaged.vcf.gz"));
    const auto readBytes = [&](const QByteArray& bytes) -> std::optional<QString> {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        try {
            return readVCFText(path);
        } catch (const VCFTextReadError&) {
            return std::nullopt;
        }
    };
    // Every cut ends in an error, except exactly at the member boundary.
    const qsizetype boundary = gzipMember(text.left(700)).size();
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        const auto read = readBytes(stream.left(cut));
        if (cut == boundary) {
            // The reader ends the last, unterminated line.
            EXPECT_EQ(read, QString::fromLatin1(text.left(700)) + u'\n');
        } else {
            EXPECT_FALSE(read.has_value()) << "cut at " << cut;
        }
    }
    // Flipped bits anywhere are either caught or (in unchecked header fields) harmless.
    for (qsizetype i = 0; i < stream.size(); ++i) {
        QByteArray damaged = stream;
        damaged[i] = char(damaged[i] ^ 0x10);
        const auto read = readBytes(damaged);
        if (read) {
            EXPECT_EQ(*read, QString::fromLatin1(text)) << "flip at " << i;
        }
    }
}

TEST(PolygenicScoreSummary, SummaryTexts)
{
    PolygenicScoreSummary summary{QStringLiteral("S1"), std::nullopt, std::nullopt, {}};
    EXPECT_EQ(summary.analysisSummaryEN(), QStringLiteral("S1 \u00B7 Score not reported \u00B7 alleles n/a"));
    EXPECT_EQ(summary.analysisSummaryDE(), QStringLiteral("S1 \u00B7 Score nicht ausgewiesen \u00B7 Allele n/a"));
    summary.score = 1.23456;
    summary.alleleCount = 842;
    EXPECT_EQ(summary.analysisSummaryEN(), QStringLiteral("S1 \u00B7 Score 1.2346 \u00B7 842 alleles"));
    EXPECT_EQ(summary.analysisSummaryDE(), QStringLiteral("S1 \u00B7 Score 1.2346 \u00B7 842 Allele"));
    summary.score = -0.5;
    EXPECT_EQ(summary.analysisSummaryDE(), QStringLiteral("S1 \u00B7 Score -0.5000 \u00B7 842 Allele"));
}

} // namespace
} // namespace veltor::test
