#include "Services/Process/ManagedProcessLaunch.h"

#include "Models/VeltorError.h"
#include "Platform/ChildProcess.h"
#include "Platform/PosixError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

std::mutex overrideLock;

std::mutex lifelineLock;
int lifelineReadEnd = -1;
std::optional<QString> directoryOverride;

// The folder of the running executable. Without an application object (a
// benchmark, a tool) Qt cannot say, so ask the kernel.
QString executableDirectory()
{
    {
        std::lock_guard lock(overrideLock);
        if (directoryOverride)
            return *directoryOverride;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

bool ManagedProcessLaunch::isExecutableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

std::optional<QString> ManagedProcessLaunch::supervisorPath()
{
    const QString path = executableDirectory() + u'/' + QLatin1String(supervisorName);
    if (!isExecutableFile(path))
        return std::nullopt;
    return path;
}

int ManagedProcessLaunch::lifelineDescriptor()
{
    std::lock_guard lock(lifelineLock);
    if (lifelineReadEnd < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw PosixError(errno, QStringLiteral("pipe"));
        // The write end is deliberately never closed: it ends with the process.
        lifelineReadEnd = fds[0];
    }
    return lifelineReadEnd;
}

void ManagedProcessLaunch::prepare(ChildProcess& process)
{
    prepare(process, supervisorPath());
}

void ManagedProcessLaunch::prepare(ChildProcess& process, const std::optional<QString>& supervisor)
{
    const QString tool = process.executable();
    // The supervisor runs the path as given, from the tool's working folder, so
    // a relative path would name another file than the one checked here.
    if (!QDir::isAbsolutePath(tool) || !isExecutableFile(tool))
        throw PosixError(ENOENT, tool);
    if (!supervisor || !isExecutableFile(*supervisor))
        throw VeltorError(VeltorError::MissingTool{QString::fromLatin1(supervisorName)});
    const int lifeline = lifelineDescriptor();
    process.setInheritedDescriptors({lifeline});
    process.setArguments(QStringList{QStringLiteral("--lifeline-fd=3"), tool} + process.arguments());
    process.setExecutable(*supervisor);
}

bool ManagedProcessLaunch::isSupervised(const ChildProcess& process)
{
    const auto supervisor = supervisorPath();
    const QString executable = process.executable();
    if (!supervisor || executable.isEmpty())
        return false;
    return QDir::cleanPath(executable) == QDir::cleanPath(*supervisor);
}

ManagedProcessLaunch::SupervisorDirectoryOverride::SupervisorDirectoryOverride(QString directory)
{
    std::lock_guard lock(overrideLock);
    m_previous = std::exchange(directoryOverride, std::move(directory));
}

ManagedProcessLaunch::SupervisorDirectoryOverride::~SupervisorDirectoryOverride()
{
    std::lock_guard lock(overrideLock);
    directoryOverride = m_previous;
}

} // namespace veltor
