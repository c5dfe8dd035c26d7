#include "Services/Runtime/VeltorRuntimeContext.h"

#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace veltor {
namespace {

using IsolationError = VeltorRuntimeContext::IsolationError;

std::optional<IsolationError::Case> containmentFailure(const VeltorRuntimeContext& context, const QString& path)
{
    try {
        context.validateContained(path);
        return std::nullopt;
    } catch (const IsolationError& error) {
        return error.errorCase();
    }
}

std::optional<IsolationError::Case> resolveFailure(const QProcessEnvironment& environment)
{
    try {
        VeltorRuntimeContext::resolve(environment);
        return std::nullopt;
    } catch (const IsolationError& error) {
        return error.errorCase();
    }
}

QProcessEnvironment environmentWith(std::initializer_list<std::pair<const char*, QString>> variables)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), value);
    return environment;
}

class IsolatedContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = test.path() + QStringLiteral("/root");
        QDir().mkpath(root + QStringLiteral("/sub"));
        readOnly = test.path() + QStringLiteral("/reference");
        QDir().mkpath(readOnly);
    }
    VeltorRuntimeContext isolated(std::optional<QUrl> endpoint = std::nullopt) const
    {
        return VeltorRuntimeContext(root, false, std::move(endpoint), {readOnly});
    }
    void link(const QString& target, const QString& linkPath) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linkPath).constData()), 0);
    }

    test::TestRoot test;
    QString root;
    QString readOnly;
};

TEST(VeltorRuntimeContext, ProductionAllowsEverything)
{
    const VeltorRuntimeContext production;
    EXPECT_FALSE(production.isIsolated());
    EXPECT_TRUE(production.allowsOnlineIntegrations());
    EXPECT_TRUE(production.allowsAutomaticResume());
    EXPECT_FALSE(production.defaultsSuiteName());
    EXPECT_TRUE(production.allowsNetwork(QUrl()));
    EXPECT_TRUE(production.allowsReadOnlyAccess(QStringLiteral("/etc/../etc/passwd")));
    const QUrl remote(QStringLiteral("https://example.org/a?b#c"));
    EXPECT_EQ(production.transportURL(remote), remote);
    EXPECT_NO_THROW(production.validateContained(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(production.isolatedDirectory(QStringLiteral("Home")));
    EXPECT_TRUE(production.memoryPressureMonitor());
}

TEST(VeltorRuntimeContext, IsolationSwitchesFlagsAndNamesItsDefaultsSuite)
{
    const VeltorRuntimeContext context(QStringLiteral("/nonexistent-veltor-root"), false,
                                       QUrl(QStringLiteral("http://127.0.0.1:8080")), {});
    EXPECT_TRUE(context.isIsolated());
    EXPECT_FALSE(context.allowsOnlineIntegrations());
    EXPECT_FALSE(context.allowsAutomaticResume());
    EXPECT_TRUE(VeltorRuntimeContext(QStringLiteral("/nonexistent-veltor-root"), true, {}, {}).allowsAutomaticResume());
    // printf %s /nonexistent-veltor-root | sha256sum
    EXPECT_EQ(
        context.defaultsSuiteName(),
        QStringLiteral("io.kestrix.Veltor.test.4e9dd5fee5d9a6b1415441b82c5aae706ddb643d1707b20f76b89b8d720a5927"));
}

TEST(VeltorRuntimeContext, CopiesShareOneMonitor)
{
    const VeltorRuntimeContext context;
    const VeltorRuntimeContext copy = context; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(context.memoryPressureMonitor(), copy.memoryPressureMonitor());
    EXPECT_NE(VeltorRuntimeContext().memoryPressureMonitor(), context.memoryPressureMonitor());
}

TEST_F(IsolatedContext, CanonicalPathAppendsMissingComponentsToTheRealAncestor)
{
    link(root, test.path() + QStringLiteral("/alias"));
    EXPECT_EQ(VeltorRuntimeContext::canonicalPath(test.path() + QStringLiteral("/alias/sub")), root + "/sub");
    EXPECT_EQ(VeltorRuntimeContext::canonicalPath(test.path() + QStringLiteral("/alias/x/y/")), root + "/x/y");
    EXPECT_EQ(VeltorRuntimeContext::canonicalPath(test.path() + QStringLiteral("/alias/./x")), root + "/x");
    EXPECT_EQ(VeltorRuntimeContext::canonicalPath(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(VeltorRuntimeContext::canonicalPath(QStringLiteral("/nonexistent-veltor-x")),
              QStringLiteral("/nonexistent-veltor-x"));
}

TEST_F(IsolatedContext, ContainmentTable)
{
    link(root + "/sub", root + "/inner-link"); // a link below the root, into the root
    QFile(root + "/sub/file").open(QIODevice::WriteOnly);
    link(root + "/sub/file", root + "/sub/final-link"); // a link as the final component
    link(root, test.path() + "/outer-link");            // a link above the root

    const VeltorRuntimeContext context = isolated();
    struct Case {
        QString path;
        bool accepted;
    };
    const Case cases[] = {
        {root, false}, // the root itself
        {root + "/", false},
        {root + "/a/b", true}, // two levels, nothing exists yet
        {root + "/sub/file", true},
        {root + "/sub/../sub/file", false}, // ".." even when it stays inside
        {root + "/inner-link/file", false}, // through a link below the root
        {root + "/inner-link", false},
        {root + "/sub/final-link", false},           // the final component is a link
        {test.path() + "/outer-link/sub/new", true}, // the root reached through a link above it
        {test.path() + "/elsewhere", false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("root/sub/file"), false}, // not an absolute path
        {QString(), false},
    };
    for (const Case& c : cases) {
        const auto failure = containmentFailure(context, c.path);
        EXPECT_EQ(!failure, c.accepted) << c.path.toStdString();
        if (failure) {
            EXPECT_EQ(*failure, IsolationError::Case::outsideRoot);
        }
    }
}

TEST_F(IsolatedContext, ReadOnlyAccessCoversRootsButNotParentReferences)
{
    const VeltorRuntimeContext context = isolated();
    EXPECT_TRUE(context.allowsReadOnlyAccess(readOnly)); // a read-only root itself
    EXPECT_TRUE(context.allowsReadOnlyAccess(readOnly + "/genome.fa"));
    EXPECT_TRUE(context.allowsReadOnlyAccess(root + "/sub/file"));
    EXPECT_FALSE(context.allowsReadOnlyAccess(root));                // only below the test root
    EXPECT_FALSE(context.allowsReadOnlyAccess(readOnly + "-other")); // a name prefix is no descendant
    EXPECT_FALSE(context.allowsReadOnlyAccess(readOnly + "/../reference/genome.fa"));
    EXPECT_FALSE(context.allowsReadOnlyAccess(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(context.allowsReadOnlyAccess(QStringLiteral("reference/genome.fa")));
}

TEST_F(IsolatedContext, IsolatedDirectoryIsCreatedBelowTheRoot)
{
    const VeltorRuntimeContext context = isolated();
    const auto home = context.isolatedDirectory(QStringLiteral("Home"));
    ASSERT_TRUE(home);
    EXPECT_EQ(*home, root + "/Home");
    EXPECT_TRUE(QFileInfo(*home).isDir());
    // Removed folders come back on the next access.
    QDir(*home).removeRecursively();
    EXPECT_EQ(context.isolatedDirectory(QStringLiteral("Home")), root + "/Home");
    EXPECT_TRUE(QFileInfo(*home).isDir());
    EXPECT_THROW(context.isolatedDirectory(QStringLiteral("../escape")), IsolationError);
}

TEST(VeltorRuntimeContext, NetworkPermissionTable)
{
    const VeltorRuntimeContext context(QStringLiteral("/nonexistent-veltor-root"), false,
                                       QUrl(QStringLiteral("http://127.0.0.1:8080")), {});
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/any/path?query=1", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1/any/path", false}, // no port
        {"http://127.0.0.1:8081/any/path", false},
        {"https://127.0.0.1:8080/any/path", false},
        {"http://localhost:8080/any/path", false}, // same machine, other host name
        {"http://user@127.0.0.1:8080/", false},
        {"http://user:secret@127.0.0.1:8080/", false},
        {"https://example.org/", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context.allowsNetwork(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    EXPECT_FALSE(VeltorRuntimeContext(QStringLiteral("/nonexistent-veltor-root"), false, {}, {})
                     .allowsNetwork(QUrl(QStringLiteral("http://127.0.0.1:8080/"))));
}

TEST(VeltorRuntimeContext, TransportRewritesToTheEndpoint)
{
    const VeltorRuntimeContext context(QStringLiteral("/nonexistent-veltor-root"), false,
                                       QUrl(QStringLiteral("http://127.0.0.1:8080/ignored/base")), {});
    struct Case {
        const char* url;
        std::optional<const char*> expected;
    };
    const Case cases[] = {
        {"HTTPS://downloads.example.org/files/a%20b.vcf.gz?x=1&y=%2F#part",
         "http://127.0.0.1:8080/files/a%20b.vcf.gz?x=1&y=%2F"},
        {"http://example.org/plain", "http://127.0.0.1:8080/plain"},
        {"https://example.org", "http://127.0.0.1:8080"},
        {"ftp://example.org/file", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://user:pw@example.org/x", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto rewritten = context.transportURL(QUrl(QString::fromLatin1(c.url)));
        if (c.expected) {
            ASSERT_TRUE(rewritten) << c.url;
            EXPECT_EQ(rewritten->toString(QUrl::FullyEncoded), QString::fromLatin1(*c.expected)) << c.url;
            EXPECT_TRUE(context.allowsNetwork(*rewritten));
        } else {
            EXPECT_FALSE(rewritten) << c.url;
        }
    }
    EXPECT_FALSE(VeltorRuntimeContext(QStringLiteral("/nonexistent-veltor-root"), false, {}, {})
                     .transportURL(QUrl(QStringLiteral("https://example.org/"))));
}

TEST_F(IsolatedContext, ResolveReadsTheIsolationVariables)
{
    EXPECT_FALSE(VeltorRuntimeContext::resolve(QProcessEnvironment()).isIsolated());

    link(test.path(), test.path() + "/via-link");
    const VeltorRuntimeContext context = VeltorRuntimeContext::resolve(environmentWith({
        {"VELTOR_TEST_ROOT", test.path() + "/via-link/root"},
        {"VELTOR_TEST_READONLY_ROOTS", test.path() + "/via-link/reference::/usr/share"},
        {"VELTOR_TEST_RESUME_JOBS", QStringLiteral("1")},
        {"VELTOR_TEST_ENDPOINT", QStringLiteral("http://127.0.0.1:4321")},
    }));
    EXPECT_EQ(context.testRoot(), root); // canonical
    EXPECT_EQ(context.readOnlyTestRoots(), (QStringList{readOnly, QStringLiteral("/usr/share")}));
    EXPECT_TRUE(context.allowsAutomaticResume());
    EXPECT_EQ(context.localTestEndpoint(), QUrl(QStringLiteral("http://127.0.0.1:4321")));

    const VeltorRuntimeContext minimal = VeltorRuntimeContext::resolve(environmentWith({{"VELTOR_TEST_ROOT", root}}));
    EXPECT_TRUE(minimal.isIsolated());
    EXPECT_FALSE(minimal.allowsAutomaticResume());
    EXPECT_FALSE(minimal.localTestEndpoint());
}

TEST_F(IsolatedContext, ResolveRefusesUnusableSetUps)
{
    QFile(test.path() + "/plain-file").open(QIODevice::WriteOnly);
    link(root, test.path() + "/root-link");
    using Case = IsolationError::Case;
    const std::pair<QProcessEnvironment, Case> cases[] = {
        {environmentWith({{"VELTOR_TEST_ROOT", QString()}}), Case::invalidRoot},
        {environmentWith({{"VELTOR_TEST_ROOT", QStringLiteral("relative/root")}}), Case::invalidRoot},
        {environmentWith({{"VELTOR_TEST_ROOT", test.path() + "/missing"}}), Case::invalidRoot},
        {environmentWith({{"VELTOR_TEST_ROOT", test.path() + "/plain-file"}}), Case::invalidRoot},
        {environmentWith({{"VELTOR_TEST_ROOT", test.path() + "/root-link"}}), Case::invalidRoot},
        {environmentWith({{"VELTOR_TEST_ROOT", root}, {"VELTOR_TEST_READONLY_ROOTS", QStringLiteral("/usr:share")}}),
         Case::invalidRoot},
        {environmentWith(
             {{"VELTOR_TEST_ROOT", root}, {"VELTOR_TEST_ENDPOINT", QStringLiteral("http://example.org:80")}}),
         Case::invalidRoot},
        {environmentWith({{"VELTOR_TEST_ROOT", root}, {"VELTOR_TEST_ENDPOINT", QStringLiteral("ftp://127.0.0.1:21")}}),
         Case::invalidRoot},
        {environmentWith(
             {{"VELTOR_TEST_ROOT", root}, {"VELTOR_TEST_ENDPOINT", QStringLiteral("http://u:p@127.0.0.1:8080")}}),
         Case::invalidRoot},
        // Isolation settings without a root.
        {environmentWith({{"VELTOR_TEST_ENDPOINT", QStringLiteral("http://127.0.0.1:8080")}}), Case::invalidRoot},
    };
    for (const auto& [environment, expected] : cases)
        EXPECT_EQ(resolveFailure(environment), expected) << environment.toStringList().join(u' ').toStdString();
}

TEST_F(IsolatedContext, ResolveRefusesARootOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a folder's owner needs root";
    const QString foreign = test.path() + "/foreign";
    QDir().mkpath(foreign);
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    EXPECT_FALSE(VeltorRuntimeContext::isOwnedDirectory(foreign));
    EXPECT_EQ(resolveFailure(environmentWith({{"VELTOR_TEST_ROOT", foreign}})), IsolationError::Case::invalidOwner);
}

} // namespace
} // namespace veltor
