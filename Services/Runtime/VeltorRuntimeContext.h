#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace veltor {

class SystemMemoryPressureMonitor;

// What kind of process this is: the production program, or a test run confined
// to one test root. Resolved once per process (current()); VeltorRuntime turns it
// into folders, defaults, atomic writes and network settings.
//
// Locations: file and folder locations are absolute local paths (QString), the
// same form everywhere in the runtime; a path that is not absolute is what the
// isolation rules call "not a file location". Network addresses are QUrls.
//
// Test isolation is switched on from the environment (see resolve()):
//   VELTOR_TEST_ROOT            the test root: an absolute path to an existing
//                               folder owned by the current user, not a link
//   VELTOR_TEST_READONLY_ROOTS  further folders tools may read, ':'-separated
//                               absolute paths (empty pieces are skipped)
//   VELTOR_TEST_RESUME_JOBS     "1" lets interrupted jobs resume automatically
//   VELTOR_TEST_ENDPOINT        the one http(s) endpoint on a loopback address
//                               that requests are sent to
// Without VELTOR_TEST_ROOT no isolation variable may be set.
//
// The value is immutable and cheap to copy; every copy shares one memory-pressure
// monitor. All const members may be called from any thread.
class VeltorRuntimeContext {
public:
    // Why a location or an isolation set-up was refused. No payload.
    class IsolationError final : public Error {
    public:
        enum class Case {
            invalidRoot,  // the isolation settings are unusable (root missing, not a
                          // real folder, a relative path, a malformed list or endpoint)
            invalidOwner, // the test root belongs to another user
            outsideRoot,  // the location lies outside the test root
        };
        explicit IsolationError(Case errorCase) : m_case(errorCase) {}
        Case errorCase() const { return m_case; }
        QString errorDescription() const override;
        bool operator==(const IsolationError& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    // The production context: no test root, a new monitor.
    VeltorRuntimeContext();
    // A test context. `testRoot` and `readOnlyTestRoots` are stored in canonical
    // form (canonicalPath()), since containment compares paths textually. A new
    // monitor is created.
    VeltorRuntimeContext(std::optional<QString> testRoot, bool resumeTestJobs, std::optional<QUrl> localTestEndpoint,
                         QStringList readOnlyTestRoots);

    // The context of this process, resolved from its environment on first use
    // (thread-safe) and never replaced. A rejected isolation set-up prints
    // "Veltor: invalid test isolation configuration; startup refused." to standard
    // error and ends the process with status 78.
    static const VeltorRuntimeContext& current();

    // The context an environment asks for: production when it sets no isolation
    // variable. Throws IsolationError (invalidRoot, invalidOwner) for a set-up
    // that cannot be put in force.
    static VeltorRuntimeContext resolve(const QProcessEnvironment& environment);
    // The read-only roots of a ':'-separated list, canonical, empty pieces
    // skipped. Throws IsolationError::invalidRoot for a relative piece.
    static QStringList parseReadOnlyRoots(const QString& text);
    // Whether `path` is an existing folder owned by the effective user and not a
    // symbolic link (the folder itself; links above it are allowed).
    static bool isOwnedDirectory(const QString& path);

    // The canonical form of a path: realpath() when the path exists; otherwise
    // the canonical form of its deepest existing ancestor with the missing
    // components appended. A relative path is taken relative to the current folder.
    static QString canonicalPath(const QString& path);

    const std::shared_ptr<SystemMemoryPressureMonitor>& memoryPressureMonitor() const { return m_monitor; }
    const std::optional<QString>& testRoot() const { return m_testRoot; }
    const QStringList& readOnlyTestRoots() const { return m_readOnlyTestRoots; }
    bool resumeTestJobs() const { return m_resumeTestJobs; }
    const std::optional<QUrl>& localTestEndpoint() const { return m_localTestEndpoint; }

    bool isIsolated() const { return m_testRoot.has_value(); }
    // Online integrations (update checks, remote services) run only in production,
    // whether or not a local endpoint is set.
    bool allowsOnlineIntegrations() const { return !isIsolated(); }
    bool allowsAutomaticResume() const { return !isIsolated() || m_resumeTestJobs; }
    // "io.kestrix.Veltor.test." + lower-case hex SHA-256 of the root's UTF-8 path;
    // none in production.
    std::optional<QString> defaultsSuiteName() const;

    // Whether a tool may read `path`: anything in production; under isolation what
    // may be written, plus what lies in (or is) a read-only root. Never throws.
    bool allowsReadOnlyAccess(const QString& path) const;
    // Whether a request to `url` may go out: anything in production (an empty URL
    // included); under isolation only the endpoint's scheme, host and port, without
    // user information. QUrl normalises scheme and host to lower case.
    bool allowsNetwork(const QUrl& url) const;
    // The URL a transfer must really use: `url` in production; under isolation the
    // http(s) URL's path and query on the endpoint, or none when not allowed.
    std::optional<QUrl> transportURL(const QUrl& url) const;

    // Succeeds when `path` may be written: always in production; under isolation
    // only a path strictly below the test root, without "..", with no symbolic
    // link between it (included) and the root. Throws IsolationError::outsideRoot.
    // Reads the file system; changes nothing.
    void validateContained(const QString& path) const;
    // None in production; under isolation the folder `name` directly below the
    // test root, created with its parents if missing. Throws IsolationError or
    // PosixError.
    std::optional<QString> isolatedDirectory(const QString& name) const;

private:
    std::shared_ptr<SystemMemoryPressureMonitor> m_monitor;
    std::optional<QString> m_testRoot;
    QStringList m_readOnlyTestRoots;
    bool m_resumeTestJobs = false;
    std::optional<QUrl> m_localTestEndpoint;
};

template <> struct EnumCases<VeltorRuntimeContext::IsolationError::Case> {
    static constexpr std::array values{
        std::pair{VeltorRuntimeContext::IsolationError::Case::invalidRoot, std::string_view("invalidRoot")},
        std::pair{VeltorRuntimeContext::IsolationError::Case::invalidOwner, std::string_view("invalidOwner")},
        std::pair{VeltorRuntimeContext::IsolationError::Case::outsideRoot, std::string_view("outsideRoot")},
    };
};

} // namespace veltor
