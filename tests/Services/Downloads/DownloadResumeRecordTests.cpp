#include "Services/Downloads/DownloadResumeRecord.h"

#include "support/TestRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace veltor {
namespace {

TEST(DownloadResumeRecord, RoundTripsAndDescribesOnlyTheSameFileAndSize)
{
    DownloadResumeRecord record{QUrl(QStringLiteral("https://example.org/a/b.vcf.gz")), 1000,
                                QStringLiteral("\"etag-1\""), 5000};
    const auto decoded = DownloadResumeRecord::decode(record.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, record);
    EXPECT_TRUE(record.describes(QUrl(QStringLiteral("https://example.org/a/b.vcf.gz")), 1000));
    EXPECT_FALSE(record.describes(QUrl(QStringLiteral("https://example.org/a/b.vcf.gz")), 999));
    EXPECT_FALSE(record.describes(QUrl(QStringLiteral("https://example.org/a/c.vcf.gz")), 1000));
    EXPECT_FALSE(DownloadResumeRecord{}.describes(QUrl(), 0));

    DownloadResumeRecord bare{QUrl(QStringLiteral("http://127.0.0.1:8080/x")), 0, std::nullopt, std::nullopt};
    EXPECT_EQ(DownloadResumeRecord::decode(bare.encode()), bare);
}

TEST(DownloadResumeRecord, RejectsMalformedRecords)
{
    for (const char* bad : {
             "", "[]", "{}", "not json",
             R"({"url":"https://h/x","bytes":-1})",
             R"({"url":"https://h/x","bytes":1.5})",
             R"({"url":"https://h/x","bytes":"10"})",
             R"({"url":"https://h/x","bytes":1e300})",
             R"({"url":"ftp://h/x","bytes":1})",
             R"({"url":"file:///etc/passwd","bytes":1})",
             R"({"url":"https://h/x","bytes":10,"total":9})",
             R"({"url":"https://h/x","bytes":10,"validator":7})",
             R"({"url":"https://h/x","bytes":10,"validator":""})",
             R"({"bytes":10})",
         })
        EXPECT_EQ(DownloadResumeRecord::decode(QByteArray(bad)), std::nullopt) << bad;
}

TEST(DownloadResumeRecord, LoadsSavedRecordAndRefusesLinksAndFifos)
{
    test::TestRoot root;
    const QString path = root.file(QStringLiteral("f.vcf.gz.resumedata"));
    DownloadResumeRecord record{QUrl(QStringLiteral("https://example.org/f")), 3, std::nullopt, 10};
    record.save(path);
    EXPECT_EQ(DownloadResumeRecord::load(path), record);
    EXPECT_EQ(DownloadResumeRecord::load(root.file(QStringLiteral("absent"))), std::nullopt);

    const QString link = root.file(QStringLiteral("link.resumedata"));
    ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(DownloadResumeRecord::load(link), std::nullopt);
    const QString fifo = root.file(QStringLiteral("fifo.resumedata"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(DownloadResumeRecord::load(fifo), std::nullopt);
}

} // namespace
} // namespace veltor
