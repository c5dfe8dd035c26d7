#include "Services/Downloads/RemoteChecksumVerifier.h"

#include "support/TestRoot.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor {
namespace {

using namespace RemoteChecksumVerifier;

const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef");

TEST(RemoteChecksumVerifier, ParsesTheFirstNonBlankLineOnly)
{
    struct Case {
        const char* what;
        QString text;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"digest and name", digest + QStringLiteral("  file.vcf.gz\n"), digest},
        {"BSD form, upper case", QStringLiteral("MD5 (file.vcf.gz) = ") + digest.toUpper(), digest},
        {"blank lines first", QStringLiteral("\n  \t\r\n\u2028") + digest, digest},
        {"31 digits, valid digest on the next line", digest.left(31) + QStringLiteral("\n") + digest, std::nullopt},
        {"33 digits", digest + QStringLiteral("0"), std::nullopt},
        {"a non-hex character, then a valid token",
         QStringLiteral("0123456789abcdef0123456789abcdeg ") + digest, digest},
        {"full-width digits are no digest", QString(32, QChar(0xFF10)), std::nullopt},
        {"nothing", QStringLiteral(" \n\t "), std::nullopt},
        {"separated by equals only", QStringLiteral("md5=") + digest, digest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseMD5(c.text), c.expected) << c.what;
}

TEST(RemoteChecksumVerifier, ComparesOnlyWellFormedDigests)
{
    EXPECT_EQ(compare(digest.toUpper(), digest), Outcome::match());
    const QString other = QStringLiteral("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(compare(digest, other.toUpper()), Outcome::mismatch(digest, other));
    EXPECT_EQ(compare(std::nullopt, digest), Outcome::unavailable());
    EXPECT_EQ(compare(digest, std::nullopt), Outcome::unavailable());
    EXPECT_EQ(compare(digest.left(31), digest.left(31)), Outcome::unavailable());
}

TEST(RemoteChecksumVerifier, LocalDigestOfAFileAcrossChunksAndNoneForSpecialFiles)
{
    test::TestRoot root;
    QByteArray data(3 * 1024 * 1024 + 17, 'x');
    for (qsizetype i = 0; i < data.size(); i += 4099)
        data[i] = char(i % 251);
    const QString path = root.writeFile(QStringLiteral("file.vcf.gz"), data);
    EXPECT_EQ(md5Hex(path), QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(md5Hex(root.writeFile(QStringLiteral("empty"), {})), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5Hex(root.file(QStringLiteral("missing"))), std::nullopt);
    const QString fifo = root.file(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(md5Hex(fifo), std::nullopt);
    CancellationToken token;
    token.cancel();
    EXPECT_EQ(md5Hex(path, token), std::nullopt);
}

} // namespace
} // namespace veltor

#include "support/LoopbackDownloadServer.h"

#include <QDir>

namespace veltor {
namespace {

class RemoteChecksumVerifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(root.file(QStringLiteral("served")));
        server = std::make_unique<test::LoopbackDownloadServer>(root.file(QStringLiteral("served")));
        server->start();
        context = std::make_unique<VeltorRuntimeContext>(root.path(), false, server->url(QStringLiteral("/")), QStringList{});
        local = root.writeFile(QStringLiteral("local.vcf.gz"), "variant data");
        localDigest = QString::fromLatin1(QCryptographicHash::hash("variant data", QCryptographicHash::Md5).toHex());
    }

    RemoteChecksumVerifier::Outcome verifyAgainst(const QByteArray& companion, const QString& host = QStringLiteral("ftp.example.org"))
    {
        root.writeFile(QStringLiteral("served/db.vcf.gz.md5"), companion);
        return RemoteChecksumVerifier::verify(local, QUrl(QStringLiteral("https://") + host + QStringLiteral("/db.vcf.gz")), 20,
                                              hosts, *context);
    }

    test::TestRoot root;
    std::unique_ptr<test::LoopbackDownloadServer> server;
    std::unique_ptr<VeltorRuntimeContext> context;
    QSet<QString> hosts{QStringLiteral("ftp.example.org")};
    QString local;
    QString localDigest;
};

TEST_F(RemoteChecksumVerifyTest, MatchMismatchAndUnavailable)
{
    EXPECT_EQ(verifyAgainst(localDigest.toUpper().toLatin1() + "  db.vcf.gz\n"), Outcome::match());
    const QString other = QStringLiteral("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(verifyAgainst(other.toLatin1() + "  db.vcf.gz\n"), Outcome::mismatch(other, localDigest));
    EXPECT_EQ(verifyAgainst(localDigest.toLatin1() + QByteArray(4096 - 32, ' ')), Outcome::match()) << "4,096 bytes are read";
    EXPECT_EQ(verifyAgainst(localDigest.toLatin1() + QByteArray(4097 - 32, ' ')), Outcome::unavailable());
    EXPECT_EQ(verifyAgainst(localDigest.toLatin1() + "\xff\xfe"), Outcome::unavailable()) << "not UTF-8";
    server->clearLog();
    EXPECT_EQ(verifyAgainst(localDigest.toLatin1(), QStringLiteral("FTP.Example.ORG")), Outcome::match());
    EXPECT_EQ(verifyAgainst(localDigest.toLatin1(), QStringLiteral("elsewhere.example.org")), Outcome::unavailable());
    EXPECT_EQ(server->requests().size(), 1) << "no request to a host off the list";
    QFile::remove(root.file(QStringLiteral("served/db.vcf.gz.md5")));
    EXPECT_EQ(RemoteChecksumVerifier::verify(local, QUrl(QStringLiteral("https://ftp.example.org/db.vcf.gz")), 20, hosts, *context),
              Outcome::unavailable());
}

TEST_F(RemoteChecksumVerifyTest, RedirectsStayOnTheCompanionsHostAndWithinThree)
{
    root.writeFile(QStringLiteral("served/real.md5"), localDigest.toLatin1());
    server->addRedirect(QStringLiteral("/db.vcf.gz.md5"), QStringLiteral("/r1"));
    server->addRedirect(QStringLiteral("/r1"), QStringLiteral("/r2"));
    server->addRedirect(QStringLiteral("/r2"), QStringLiteral("/real.md5"));
    const QUrl source(QStringLiteral("https://ftp.example.org/db.vcf.gz"));
    EXPECT_EQ(RemoteChecksumVerifier::verify(local, source, 20, hosts, *context), Outcome::match());
    server->addRedirect(QStringLiteral("/r2"), QStringLiteral("/r3"));
    server->addRedirect(QStringLiteral("/r3"), QStringLiteral("/real.md5"));
    EXPECT_EQ(RemoteChecksumVerifier::verify(local, source, 20, hosts, *context), Outcome::unavailable()) << "a fourth hop";
    server->addRedirect(QStringLiteral("/db.vcf.gz.md5"), server->url(QStringLiteral("/real.md5"), QStringLiteral("localhost")).toString());
    EXPECT_EQ(RemoteChecksumVerifier::verify(local, source, 20, hosts, *context), Outcome::unavailable()) << "another host";
    EXPECT_EQ(server->requestCount(QStringLiteral("/real.md5")), 1);
}

} // namespace
} // namespace veltor
