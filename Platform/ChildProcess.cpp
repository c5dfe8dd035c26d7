#include "Platform/ChildProcess.h"

#include "Platform/PosixError.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace veltor {
namespace {

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

// A copy of `fd` numbered `lowest` or higher (close-on-exec), so that the file
// actions below can never overwrite one source while setting up another target:
// a pipe created while the application had fd 0 closed would be fd 0, and a
// descriptor to become fd 3 may itself be fd 4. -1 stays -1.
class HighDescriptor {
public:
    HighDescriptor(int fd, int lowest) : m_fd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, lowest) : -1)
    {
        if (fd >= 0 && m_fd < 0)
            m_error = errno;
    }
    ~HighDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HighDescriptor(const HighDescriptor&) = delete;
    HighDescriptor& operator=(const HighDescriptor&) = delete;
    int fd() const { return m_fd; }
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

// RAII for the two posix_spawn configuration objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

std::vector<char*> pointers(std::vector<QByteArray>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (QByteArray& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::~ChildProcess()
{
    std::lock_guard lock(m_lock);
    if (m_launched && !m_waitStatus && m_pid > 0) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_waitStatus = status;
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void ChildProcess::requireNotLaunched() const
{
    if (m_launched)
        throw std::logic_error("ChildProcess: configuration changed after launch");
}

void ChildProcess::setExecutable(const QString& path)
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();
    m_executable = path;
}

QString ChildProcess::executable() const
{
    std::lock_guard lock(m_lock);
    return m_executable;
}

void ChildProcess::setArguments(const QStringList& arguments)
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();
    m_arguments = arguments;
}

QStringList ChildProcess::arguments() const
{
    std::lock_guard lock(m_lock);
    return m_arguments;
}

void ChildProcess::setWorkingDirectory(const QString& path)
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();
    m_workingDirectory = path;
}

QString ChildProcess::workingDirectory() const
{
    std::lock_guard lock(m_lock);
    return m_workingDirectory;
}

void ChildProcess::setEnvironment(const QMap<QString, QString>& environment)
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();
    m_environment = environment;
}

std::optional<QMap<QString, QString>> ChildProcess::environment() const
{
    std::lock_guard lock(m_lock);
    return m_environment;
}

void ChildProcess::setStandardInput(int fd)
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();
    m_stdin = fd;
}

void ChildProcess::setStandardOutput(int fd)
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();
    m_stdout = fd;
}

void ChildProcess::setStandardError(int fd)
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();
    m_stderr = fd;
}

void ChildProcess::setInheritedDescriptors(std::vector<int> fds)
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();
    m_inherited = std::move(fds);
}

void ChildProcess::launch()
{
    std::lock_guard lock(m_lock);
    requireNotLaunched();

    const QByteArray executable = QFile::encodeName(m_executable);
    std::vector<QByteArray> argumentBytes{executable};
    for (const QString& argument : std::as_const(m_arguments))
        argumentBytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv = pointers(argumentBytes);

    std::vector<QByteArray> environmentBytes;
    std::vector<char*> envp;
    if (m_environment) {
        for (auto it = m_environment->cbegin(); it != m_environment->cend(); ++it)
            environmentBytes.push_back(it.key().toUtf8() + '=' + it.value().toUtf8());
        envp = pointers(environmentBytes);
    }

    // Every source above all targets (0..2 and the inherited 3..), so no dup2
    // can overwrite a source still to be used, and none is already its target
    // (a dup2 onto itself would keep close-on-exec).
    const int firstFree = 3 + static_cast<int>(m_inherited.size());
    const HighDescriptor input(m_stdin, firstFree), output(m_stdout, firstFree), error(m_stderr, firstFree);
    std::vector<std::unique_ptr<HighDescriptor>> inherited;
    for (const int fd : m_inherited)
        inherited.push_back(std::make_unique<HighDescriptor>(fd < 0 ? -2 : fd, firstFree));
    for (const HighDescriptor* copy : {&input, &output, &error}) {
        if (copy->error() != 0)
            throw PosixError(copy->error(), m_executable);
    }
    for (const auto& copy : inherited) {
        if (copy->fd() < 0)
            throw PosixError(copy->error() != 0 ? copy->error() : EBADF, m_executable);
    }

    SpawnSetup setup;
    auto stream = [&](const HighDescriptor& source, int target, int openFlags) {
        return source.fd() >= 0 ? posix_spawn_file_actions_adddup2(&setup.actions, source.fd(), target)
                                : posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", openFlags, 0);
    };
    int status = stream(input, STDIN_FILENO, O_RDONLY);
    if (status == 0)
        status = stream(output, STDOUT_FILENO, O_WRONLY);
    if (status == 0)
        status = stream(error, STDERR_FILENO, O_WRONLY);
    const QByteArray folder = QFile::encodeName(m_workingDirectory);
    for (std::size_t i = 0; status == 0 && i < inherited.size(); ++i)
        status = posix_spawn_file_actions_adddup2(&setup.actions, inherited[i]->fd(), 3 + static_cast<int>(i));
    if (status == 0 && !folder.isEmpty())
        status = posix_spawn_file_actions_addchdir_np(&setup.actions, folder.constData());
    // Whatever another thread or library opened without close-on-exec must not
    // reach the tool: a leaked pipe end would keep our readers from ever
    // seeing the end of the tool's output.
    if (status == 0)
        status = posix_spawn_file_actions_addclosefrom_np(&setup.actions, firstFree);

    // Ignored signals survive exec, so a SIGPIPE ignored by the application
    // would make a tool writing into a closed pipe loop on EPIPE instead of
    // ending. Every signal goes back to its default, with nothing blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (status == 0)
        status = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (status == 0)
        status = posix_spawnattr_setsigmask(&setup.attributes, &none);
    // A group of its own from the first instruction, so a stop addressed to the
    // group can never reach the application's group.
    if (status == 0)
        status = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (status == 0)
        status = posix_spawnattr_setflags(&setup.attributes,
                                          POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    if (status != 0)
        throw PosixError(status, m_executable);

    pid_t pid = 0;
    status = ::posix_spawn(&pid, executable.constData(), &setup.actions, &setup.attributes, argv.data(),
                           m_environment ? envp.data() : environ);
    if (status != 0)
        throw PosixError(status, m_executable);

    m_launched = true;
    m_pid = pid;
    // Only we reap this child, so its pid cannot be reused before the pidfd is
    // open: an ended child stays a zombie until then.
    m_pidfd = openPidfd(pid);
}

bool ChildProcess::wasLaunched() const
{
    std::lock_guard lock(m_lock);
    return m_launched;
}

pid_t ChildProcess::pid() const
{
    std::lock_guard lock(m_lock);
    return m_pid;
}

bool ChildProcess::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_launched && !m_waitStatus;
}

int ChildProcess::exitDescriptor() const
{
    std::lock_guard lock(m_lock);
    return m_pidfd;
}

bool ChildProcess::tryReap()
{
    std::lock_guard lock(m_lock);
    if (!m_launched)
        return false;
    if (m_waitStatus)
        return true;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(m_pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == m_pid) {
        m_waitStatus = status;
        return true;
    }
    if (got < 0 && errno == ECHILD) {
        // Someone else reaped it, against the rule above; record it as killed
        // rather than waiting forever.
        m_waitStatus = SIGKILL;
        return true;
    }
    return false;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const int fd = exitDescriptor();
    for (;;) {
        if (tryReap())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (fd >= 0) {
            pollfd entry{fd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<qint64>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

int ChildProcess::terminationStatus() const
{
    std::lock_guard lock(m_lock);
    if (!m_waitStatus)
        return 0;
    return WIFSIGNALED(*m_waitStatus) ? WTERMSIG(*m_waitStatus) : WEXITSTATUS(*m_waitStatus);
}

ChildProcess::TerminationReason ChildProcess::terminationReason() const
{
    std::lock_guard lock(m_lock);
    return m_waitStatus && WIFSIGNALED(*m_waitStatus) ? TerminationReason::uncaughtSignal : TerminationReason::exit;
}

} // namespace veltor
