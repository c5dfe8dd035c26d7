#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

const char* const confinedVariables[] = {
    "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR",
};

} // namespace

namespace {
// Inside the run's isolation root when there is one, so that paths a test makes
// pass the runtime's containment checks.
QString baseFolder(TestRoot::Placement placement)
{
    if (placement == TestRoot::Placement::outsideIsolationRoot)
        return QStringLiteral("/tmp");
    const QString isolationRoot = qEnvironmentVariable("VELTOR_TEST_ROOT");
    return isolationRoot.isEmpty() || !QFileInfo(isolationRoot).isDir() ? QDir::tempPath() : isolationRoot;
}
} // namespace

TestRoot::TestRoot(Placement placement) : m_dir(baseFolder(placement) + QStringLiteral("/veltor-test-XXXXXX"))
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "cannot create a temporary test root";
    // Resolve links (/tmp may be one) so paths compare equal to canonical ones.
    m_path = QFileInfo(m_dir.path()).canonicalFilePath();
    for (const char* name : confinedVariables) {
        m_savedEnvironment.append(
            {name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt});
    }
    const std::pair<const char*, QString> confined[] = {
        {"HOME", home()},
        {"XDG_CONFIG_HOME", configHome()},
        {"XDG_DATA_HOME", dataHome()},
        {"XDG_CACHE_HOME", cacheHome()},
        {"XDG_STATE_HOME", m_path + QStringLiteral("/home/.local/state")},
        {"TMPDIR", tempDir()},
    };
    for (const auto& [name, value] : confined) {
        QDir().mkpath(value);
        qputenv(name, value.toUtf8());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
}

TestRoot::~TestRoot()
{
    for (const auto& [name, value] : m_savedEnvironment) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config")
                                        : QString::fromLocal8Bit(config));
}

QString TestRoot::home() const
{
    return m_path + QStringLiteral("/home");
}
QString TestRoot::configHome() const
{
    return m_path + QStringLiteral("/home/.config");
}
QString TestRoot::dataHome() const
{
    return m_path + QStringLiteral("/home/.local/share");
}
QString TestRoot::cacheHome() const
{
    return m_path + QStringLiteral("/home/.cache");
}
QString TestRoot::tempDir() const
{
    return m_path + QStringLiteral("/tmp");
}

QString TestRoot::file(const QString& relative) const
{
    const QString full = m_path + u'/' + relative;
    QDir().mkpath(QFileInfo(full).absolutePath());
    return full;
}

QString TestRoot::writeFile(const QString& relative, const QByteArray& contents, bool executable) const
{
    const QString full = file(relative);
    QFile out(full);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(contents) != contents.size())
        ADD_FAILURE() << "cannot write " << full.toStdString();
    out.close();
    if (executable)
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup);
    return full;
}

} // namespace veltor::test
