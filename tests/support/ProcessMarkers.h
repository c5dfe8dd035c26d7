#pragma once
// Finds the processes of one test run by a marker in their argument vector, so
// tests and benchmarks can prove that no process of a run was left behind.
// Free of GoogleTest: the benchmarks include it too.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace veltor::test {

// The pids of the running processes whose argument vector contains `marker`
// (zombies have none, so they never count); never this process.
inline std::vector<pid_t> processesCarrying(const QByteArray& marker)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        bool ok = false;
        const pid_t pid = QByteArray(entry->d_name).toInt(&ok);
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(marker))
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

} // namespace veltor::test
