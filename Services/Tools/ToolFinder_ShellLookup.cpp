#include "Services/Tools/ToolFinder.h"

#include "Platform/ChildProcess.h"
#include "Platform/FileQueries.h"
#include "Services/Process/DelayedWorkQueue.h"
#include "Services/Process/ProcessEnvironment.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace veltor {
namespace {

// Enough for any version banner or "which" answer; the rest is read and dropped
// so a chatty child never blocks on a full pipe.
constexpr qsizetype outputCap = 1024 * 1024;
// How long a group that was asked to terminate gets before it is killed.
constexpr std::chrono::seconds killGrace{2};

struct DirectRun {
    bool exitedNormally = false;
    int status = 0; // the exit code, or the signal number
    QByteArray output;
};

class Pipe {
public:
    Pipe() { m_ok = ::pipe2(m_fds, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return m_ok; }
    int readEnd() const { return m_fds[0]; }
    int writeEnd() const { return m_fds[1]; }
    void closeRead() { closeFd(m_fds[0]); }
    void closeWrite() { closeFd(m_fds[1]); }

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int m_fds[2] = {-1, -1};
    bool m_ok = false;
};

// Signals the child's process group until the owner has reaped the child: the
// group id cannot have been reused before that.
class GroupStopper {
public:
    explicit GroupStopper(pid_t group) : m_group(group) {}
    void signal(int number)
    {
        std::lock_guard lock(m_lock);
        if (!m_reaped)
            ::kill(-m_group, number);
    }
    void markReaped()
    {
        std::lock_guard lock(m_lock);
        m_reaped = true;
    }

private:
    std::mutex m_lock;
    pid_t m_group;
    bool m_reaped = false;
};

void readAvailable(int fd, QByteArray& output, bool& endOfFile)
{
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            if (output.size() < outputCap)
                output.append(buffer, std::min<qsizetype>(got, outputCap - output.size()));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            endOfFile = true;
        return; // EAGAIN: nothing more for now
    }
}

// Starts `executable` with `arguments` directly, standard output (and, when
// `mergeStandardError`, standard error) into one pipe read while it runs,
// standard error otherwise to /dev/null. Waits for the end; at `timeLimit` the
// group is asked to terminate and killed after the grace. None when it could
// not be started.
std::optional<DirectRun> runDirect(const QString& executable, const QStringList& arguments,
                                   const std::optional<QMap<QString, QString>>& environment, bool mergeStandardError,
                                   std::chrono::milliseconds timeLimit)
{
    Pipe pipe;
    if (!pipe.ok())
        return std::nullopt;
    ChildProcess process;
    process.setExecutable(executable);
    process.setArguments(arguments);
    if (environment)
        process.setEnvironment(*environment);
    process.setStandardOutput(pipe.writeEnd());
    process.setStandardError(mergeStandardError ? pipe.writeEnd() : -1);
    try {
        process.launch();
    } catch (const std::exception&) {
        return std::nullopt; // lookups never report; no answer is the answer
    }
    pipe.closeWrite();
    ::fcntl(pipe.readEnd(), F_SETFL, ::fcntl(pipe.readEnd(), F_GETFL) | O_NONBLOCK);

    auto stopper = std::make_shared<GroupStopper>(process.pid());
    auto& queue = DelayedWorkQueue::shared();
    const auto terminate = queue.schedule(timeLimit, [stopper] { stopper->signal(SIGTERM); });
    const auto kill = queue.schedule(timeLimit + killGrace, [stopper] { stopper->signal(SIGKILL); });

    DirectRun run;
    bool endOfFile = false;
    bool reaped = false;
    const int exitFd = process.exitDescriptor();
    while (!reaped) {
        pollfd fds[2];
        nfds_t count = 0;
        if (!endOfFile)
            fds[count++] = {pipe.readEnd(), POLLIN, 0};
        if (exitFd >= 0)
            fds[count++] = {exitFd, POLLIN, 0};
        // Without a pidfd the end is noticed by polling.
        const int waitMs = exitFd >= 0 ? -1 : 50;
        if (count > 0 && ::poll(fds, count, waitMs) < 0 && errno != EINTR)
            break;
        if (count == 0)
            reaped = process.waitForExit(std::chrono::milliseconds(50));
        if (!endOfFile)
            readAvailable(pipe.readEnd(), run.output, endOfFile);
        if (!reaped)
            reaped = process.tryReap();
    }
    if (!reaped)
        while (!process.waitForExit(std::chrono::milliseconds(200))) {}
    stopper->markReaped();
    terminate->cancel();
    kill->cancel();
    // What the child wrote before it ended is in the pipe; a descendant that
    // still holds the pipe open is not waited for.
    if (!endOfFile)
        readAvailable(pipe.readEnd(), run.output, endOfFile);

    run.exitedNormally = process.terminationReason() == ChildProcess::TerminationReason::exit;
    run.status = process.terminationStatus();
    return run;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Whitespace and line breaks at both ends.
QString trimmedOfWhitespaceAndNewlines(const QString& text)
{
    return text.trimmed();
}

} // namespace

std::optional<QString> ToolFinder::shellWhich(const QString& name, const VeltorRuntimeContext& context,
                                              std::chrono::milliseconds timeLimit)
{
    if (context.isIsolated())
        return std::nullopt;
    // "which" reads a leading "-" as an option; a path is no name to look up.
    if (name.isEmpty() || name.startsWith(u'-') || name.contains(u'/') || name.contains(QChar(0)))
        return std::nullopt;
    const std::optional<DirectRun> run =
        runDirect(QStringLiteral("/usr/bin/which"), {name}, std::nullopt, false, timeLimit);
    if (!run || !run->exitedNormally || run->status != 0)
        return std::nullopt;
    return decodeUtf8(run->output);
}

std::optional<QString> ToolFinder::versionString(const std::optional<QString>& path, const QStringList& arguments,
                                                 const VeltorRuntimeContext& context,
                                                 std::chrono::milliseconds timeLimit)
{
    if (!path || !permitsLookup(*path, context) || !FileQueries::isExecutableFile(*path))
        return std::nullopt;
    std::optional<QMap<QString, QString>> environment;
    if (context.isIsolated())
        environment = ProcessEnvironment::makeProcessEnvironment(QString(),
                                                                 ProcessEnvironment::applicationEnvironment(), context);
    const std::optional<DirectRun> run = runDirect(*path, arguments, environment, true, timeLimit);
    if (!run)
        return std::nullopt;
    // A signal counts like any status other than 0.
    const int status = run->exitedNormally ? run->status : 128 + run->status;
    // Lossy on purpose: Debian's samtools prints its build flags with Latin-1
    // guillemets, and one stray byte must not hide the version line above it.
    return versionFromOutput(QString::fromUtf8(run->output), status);
}

std::optional<QString> ToolFinder::versionFromOutput(const QString& output, int exitStatus)
{
    static const QString patterns[] = {
        QStringLiteral(R"(\b(?:v|version\s*)?(\d+(?:\.\d+){1,3}(?:[-+][0-9A-Za-z.-]+)?)\b)"),
        QStringLiteral(R"(\b(aldy\s*v?\d+(?:\.\d+){0,2})\b)"),
        QStringLiteral(R"(\b(expansionhunter\s*v?\d+(?:\.\d+){0,2})\b)"),
        QStringLiteral(R"(\b(kilda\s*v?\d+(?:\.\d+){0,2})\b)"),
    };
    for (const QString& pattern : patterns) {
        const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid())
            continue;
        const QRegularExpressionMatch match = expression.match(output);
        if (!match.hasMatch())
            continue;
        const QString captured =
            match.lastCapturedIndex() >= 1 && match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(0);
        return trimmedOfWhitespaceAndNewlines(captured);
    }
    if (exitStatus != 0)
        return std::nullopt;
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    const QStringList lines = output.split(lineBreaks, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    const QString line = trimmedOfWhitespaceAndNewlines(lines.first());
    if (line.isEmpty() || line.size() > 32)
        return std::nullopt;
    const QString lower = line.toLower();
    for (const char* refusal : {"usage:", "not found", "error", "exec:", "traceback", "exception"})
        if (lower.contains(QLatin1String(refusal)))
            return std::nullopt;
    return line;
}

} // namespace veltor
