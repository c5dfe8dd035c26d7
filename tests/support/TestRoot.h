#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace veltor::test {

// Confines a test to a fresh temporary root for its lifetime (inside the run's
// isolation root, VELTOR_TEST_ROOT, when it is set): HOME, the XDG
// folders, TMPDIR and the settings file all point inside it, so nothing the test
// does reaches the real user's files. Restores the environment when destroyed.
// Not for concurrent use: the environment is process-wide.
class TestRoot {
public:
    enum class Placement { insideIsolationRoot, outsideIsolationRoot };
    // outsideIsolationRoot: under the system temporary folder even in an
    // isolated run, for tests of what the containment checks refuse.
    explicit TestRoot(Placement placement = Placement::insideIsolationRoot);
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const QString& path() const { return m_path; }
    QString home() const;
    QString configHome() const; // XDG_CONFIG_HOME; the settings file lives here
    QString dataHome() const;   // XDG_DATA_HOME (application support)
    QString cacheHome() const;  // XDG_CACHE_HOME
    QString tempDir() const;    // TMPDIR
    // The absolute path of `relative` inside the root; creates parent folders.
    QString file(const QString& relative) const;
    // Writes `contents` to `relative` (creating folders) and returns its path.
    QString writeFile(const QString& relative, const QByteArray& contents, bool executable = false) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};

} // namespace veltor::test
