#include "Services/Runtime/VeltorRuntimeContext.h"

#include "Platform/PosixError.h"
#include "Services/Core/FileDigest.h"
#include "Services/Core/Localization.h"
#include "Services/Core/Logging.h"
#include "Services/Process/SystemMemoryPressureMonitor.h"
#include "Services/Runtime/ProcessStop_p.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

VELTOR_LOGGING_CATEGORY(lcRuntimeContext, "VeltorRuntimeContext")

namespace veltor {
namespace {

const QString rootVariable = QStringLiteral("VELTOR_TEST_ROOT");
const QString readOnlyRootsVariable = QStringLiteral("VELTOR_TEST_READONLY_ROOTS");
const QString resumeVariable = QStringLiteral("VELTOR_TEST_RESUME_JOBS");
const QString endpointVariable = QStringLiteral("VELTOR_TEST_ENDPOINT");

using IsolationError = VeltorRuntimeContext::IsolationError;

[[noreturn]] void refuse(IsolationError::Case errorCase)
{
    throw IsolationError(errorCase);
}

bool lstatPath(const QString& path, struct stat& info)
{
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool hasParentReference(const QString& path)
{
    return path.split(u'/', Qt::SkipEmptyParts).contains(QStringLiteral(".."));
}

// C equals R or lies below it.
bool isDescendant(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root + u'/');
}

// The endpoint of VELTOR_TEST_ENDPOINT: an http(s) URL on a loopback address,
// without user information. Anything else would let a test run reach the world.
std::optional<QUrl> parseEndpoint(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return std::nullopt;
    const QHostAddress address(url.host());
    if (url.host() != u"localhost" && (address.isNull() || !address.isLoopback()))
        return std::nullopt;
    return url;
}

} // namespace

QString VeltorRuntimeContext::IsolationError::errorDescription() const
{
    return l10n(QStringLiteral("runtime.isolationError.") + toRaw(m_case));
}

VeltorRuntimeContext::VeltorRuntimeContext() : m_monitor(std::make_shared<SystemMemoryPressureMonitor>())
{}

VeltorRuntimeContext::VeltorRuntimeContext(std::optional<QString> testRoot, bool resumeTestJobs,
                                           std::optional<QUrl> localTestEndpoint, QStringList readOnlyTestRoots)
    : m_monitor(std::make_shared<SystemMemoryPressureMonitor>())
    , m_resumeTestJobs(resumeTestJobs)
    , m_localTestEndpoint(std::move(localTestEndpoint))
{
    if (testRoot)
        m_testRoot = canonicalPath(*testRoot);
    for (const QString& root : readOnlyTestRoots)
        m_readOnlyTestRoots.append(canonicalPath(root));
}

const VeltorRuntimeContext& VeltorRuntimeContext::current()
{
    static const VeltorRuntimeContext context = [] {
        try {
            VeltorRuntimeContext resolved = resolve(QProcessEnvironment::systemEnvironment());
            // Qt has no process-wide request hook to register: isolated network
            // access goes through VeltorRuntime::makeNetworkAccessManager().
            if (resolved.isIsolated())
                qCInfo(lcRuntimeContext).noquote() << "test isolation below" << *resolved.testRoot();
            return resolved;
        } catch (const std::exception&) {
            detail::stopProcess("invalid test isolation configuration; startup refused.");
        }
    }();
    return context;
}

VeltorRuntimeContext VeltorRuntimeContext::resolve(const QProcessEnvironment& environment)
{
    // Empty optional settings count as absent; the root, once named, must be usable.
    const auto setting = [&](const QString& name) { return environment.value(name); };
    if (!environment.contains(rootVariable)) {
        // Isolation settings without a root mean a harness that is set up wrongly:
        // running such a process unconfined would be worse than refusing it.
        for (const QString& name : {readOnlyRootsVariable, resumeVariable, endpointVariable})
            if (!setting(name).isEmpty())
                refuse(IsolationError::Case::invalidRoot);
        return VeltorRuntimeContext();
    }

    const QString root = setting(rootVariable);
    if (!root.startsWith(u'/'))
        refuse(IsolationError::Case::invalidRoot);
    struct stat info {};
    if (!lstatPath(root, info) || !S_ISDIR(info.st_mode))
        refuse(IsolationError::Case::invalidRoot); // missing, a file or a symbolic link
    if (!isOwnedDirectory(root))
        refuse(IsolationError::Case::invalidOwner);
    const QString canonicalRoot = canonicalPath(root);
    if (canonicalRoot == u"/")
        refuse(IsolationError::Case::invalidRoot); // nothing could lie strictly below it

    const QStringList readOnlyRoots = parseReadOnlyRoots(setting(readOnlyRootsVariable));
    const bool resume = setting(resumeVariable) == u"1";
    std::optional<QUrl> endpoint;
    if (const QString text = setting(endpointVariable); !text.isEmpty()) {
        endpoint = parseEndpoint(text);
        if (!endpoint)
            refuse(IsolationError::Case::invalidRoot);
    }
    return VeltorRuntimeContext(canonicalRoot, resume, endpoint, readOnlyRoots);
}

QStringList VeltorRuntimeContext::parseReadOnlyRoots(const QString& text)
{
    QStringList roots;
    for (const QString& piece : text.split(u':', Qt::SkipEmptyParts)) {
        if (!piece.startsWith(u'/'))
            refuse(IsolationError::Case::invalidRoot);
        roots.append(canonicalPath(piece));
    }
    return roots;
}

bool VeltorRuntimeContext::isOwnedDirectory(const QString& path)
{
    struct stat info {};
    return lstatPath(path, info) && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

QString VeltorRuntimeContext::canonicalPath(const QString& path)
{
    const QString absolute = path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path;
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(absolute).constData(), resolved))
        return QFile::decodeName(resolved);

    QString trimmed = absolute;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/")
        return path; // the top of the tree: nothing left to resolve
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    QString parent = slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
    while (parent.size() > 1 && parent.endsWith(u'/'))
        parent.chop(1);
    const QString last = trimmed.mid(slash + 1);
    const QString canonicalParent = canonicalPath(parent);
    return canonicalParent == u"/" ? u'/' + last : canonicalParent + u'/' + last;
}

std::optional<QString> VeltorRuntimeContext::defaultsSuiteName() const
{
    if (!m_testRoot)
        return std::nullopt;
    return QStringLiteral("io.kestrix.Veltor.test.") + FileDigest::sha256Hex(m_testRoot->toUtf8());
}

bool VeltorRuntimeContext::allowsReadOnlyAccess(const QString& path) const
{
    if (!isIsolated())
        return true;
    if (!path.startsWith(u'/') || hasParentReference(path))
        return false;
    try {
        validateContained(path);
        return true;
    } catch (const IsolationError&) {}
    // Links inside a read-only root are not examined: tools only read there.
    const QString canonical = canonicalPath(path);
    for (const QString& root : m_readOnlyTestRoots)
        if (isDescendant(canonical, root))
            return true;
    return false;
}

bool VeltorRuntimeContext::allowsNetwork(const QUrl& url) const
{
    if (!isIsolated())
        return true;
    if (url.isEmpty() || !m_localTestEndpoint)
        return false;
    const QUrl& endpoint = *m_localTestEndpoint;
    return url.scheme() == endpoint.scheme() && url.host(QUrl::FullyEncoded) == endpoint.host(QUrl::FullyEncoded)
        && url.port() == endpoint.port() && url.userName().isEmpty() && url.password().isEmpty();
}

std::optional<QUrl> VeltorRuntimeContext::transportURL(const QUrl& url) const
{
    if (!isIsolated())
        return url;
    if (!m_localTestEndpoint)
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    if (!url.isValid() || !m_localTestEndpoint->isValid())
        return std::nullopt;
    // Scheme, host, port and user information from the endpoint; path and query
    // from the request; the endpoint's own path and the fragment are dropped.
    QUrl rewritten = *m_localTestEndpoint;
    rewritten.setPath(url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    rewritten.setQuery(url.hasQuery() ? url.query(QUrl::FullyEncoded) : QString(), QUrl::TolerantMode);
    rewritten.setFragment(QString());
    if (!rewritten.isValid())
        return std::nullopt;
    return rewritten;
}

void VeltorRuntimeContext::validateContained(const QString& path) const
{
    if (!isIsolated())
        return;
    const QString& root = *m_testRoot;
    if (!path.startsWith(u'/'))
        refuse(IsolationError::Case::outsideRoot);
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    // ".." is refused even where it would stay inside the root.
    if (pieces.contains(QStringLiteral("..")))
        refuse(IsolationError::Case::outsideRoot);
    if (!canonicalPath(path).startsWith(root + u'/'))
        refuse(IsolationError::Case::outsideRoot);
    // Walk up from the path as given until it reaches the root: a link anywhere
    // on the way (the final component included) could lead out of the root.
    // Links above the root are fine; the root itself is canonical.
    for (qsizetype count = pieces.size(); count > 0; --count) {
        const QString step = u'/' + pieces.first(count).join(u'/');
        if (canonicalPath(step) == root)
            break;
        struct stat info {};
        if (lstatPath(step, info) && S_ISLNK(info.st_mode))
            refuse(IsolationError::Case::outsideRoot);
    }
}

std::optional<QString> VeltorRuntimeContext::isolatedDirectory(const QString& name) const
{
    if (!isIsolated())
        return std::nullopt;
    const QString folder = *m_testRoot + u'/' + name;
    validateContained(folder);
    makeDirectories(folder);
    return folder;
}

} // namespace veltor
