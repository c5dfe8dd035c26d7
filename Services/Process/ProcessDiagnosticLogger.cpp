#include "Services/Process/ProcessDiagnosticLogger.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Core/Error.h"
#include "Services/Core/Logging.h"
#include "Services/Core/SerialQueue.h"
#include "Services/Diagnostics/DiagnosticSupport_p.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

VELTOR_LOGGING_CATEGORY(lcProcessDiagnostics, "ProcessDiagnosticLogger")

namespace veltor {
namespace {

struct Sinks {
    std::mutex lock;
    LogMessageSink ui;
    LogFileAppender file;
};

// Process-wide and never destroyed: records may still arrive while static
// objects are torn down at exit, and flush() is what gets lines to disk.
Sinks& sinks()
{
    static Sinks* instance = new Sinks;
    return *instance;
}

SerialQueue& writeQueue()
{
    static SerialQueue* queue = new SerialQueue(QStringLiteral("dev.kestrix.veltor.process-diagnostics"));
    return *queue;
}

LogMessageSink currentUISink()
{
    Sinks& state = sinks();
    std::lock_guard lock(state.lock);
    return state.ui;
}

LogFileAppender currentFileSink()
{
    Sinks& state = sinks();
    std::lock_guard lock(state.lock);
    return state.file;
}

// A sink belongs to someone else; its failure must not stop the record.
template <class Call> void callSink(Call&& call) noexcept
{
    try {
        call();
    } catch (const std::exception& error) {
        qCCritical(lcProcessDiagnostics).noquote() << "a log sink failed:" << describeError(error);
    } catch (...) {
        qCCritical(lcProcessDiagnostics) << "a log sink failed";
    }
}

QString computeFileURL()
{
    const QStringList supportFolders = VeltorRuntime::urls(QStandardPaths::GenericDataLocation);
    const QString base = supportFolders.isEmpty() || supportFolders.first().isEmpty()
        ? VeltorRuntime::temporaryDirectory()
        : supportFolders.first();
    const QString folder = base + QStringLiteral("/Veltor/logs");
    const QString name = QStringLiteral("veltor_process_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + u'_'
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8) + QStringLiteral(".jsonl");
    // Folder creation and the sweep touch the disk, so they run on the queue,
    // ahead of every write of this launch.
    writeQueue().post([folder] {
        try {
            diagnostics::createDirectories(folder, 0700);
        } catch (const std::exception&) {
            // A missing folder shows up as a failed write later.
        }
        try {
            ProcessDiagnosticLogger::removeExpiredLogs(folder, QDateTime::currentDateTimeUtc(),
                                                       ProcessDiagnosticLogger::retention);
        } catch (const std::exception&) {}
    });
    return folder + u'/' + name;
}

bool exists(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw PosixError(errno, path);
}

void appendLine(const QString& path, const QByteArray& bytes)
{
    try {
        ProcessDiagnosticLogger::rotateIfNeeded(path, bytes.size(), ProcessDiagnosticLogger::maximumFileBytes);
        if (exists(path)) {
            UniqueFd file(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
            if (!file.isOpen())
                throw PosixError(errno, path);
            FileSystemCalls::writeAll(file.get(), bytes, path);
            file.close(); // a failed close loses nothing that was written
        } else {
            VeltorRuntime::writeAtomically(bytes, path);
        }
    } catch (...) {
        ProcessDiagnosticLogger::reportWriteFailure(QStringLiteral("Prozessdiagnose konnte nicht geschrieben werden: ")
                                                    + describeError(std::current_exception()));
    }
}

} // namespace

void ProcessDiagnosticLogger::installUILogger(LogMessageSink sink)
{
    Sinks& state = sinks();
    std::lock_guard lock(state.lock);
    state.ui = std::move(sink);
}

void ProcessDiagnosticLogger::installFileLogger(LogFileAppender appender)
{
    Sinks& state = sinks();
    std::lock_guard lock(state.lock);
    state.file = std::move(appender);
}

QString ProcessDiagnosticLogger::fileBlock(const ProcessDiagnosticRecord& record)
{
    QString block = u'[' + record.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"))
        + QStringLiteral("] ") + record.visibleLogMessage().text;
    for (const auto& detail : record.visibleDetailMessages())
        block += u'\n' + detail.text;
    return block;
}

void ProcessDiagnosticLogger::record(const ProcessDiagnosticRecord& record) noexcept
{
    try {
        if (const LogMessageSink ui = currentUISink()) {
            const auto message = record.visibleLogMessage();
            callSink([&] { ui(message.text, message.level); });
            for (const auto& detail : record.visibleDetailMessages())
                callSink([&] { ui(detail.text, detail.level); });
        }
        if (const LogFileAppender file = currentFileSink()) {
            const QString block = fileBlock(record);
            callSink([&] { file(block); });
        }
        QByteArray line = record.jsonLine();
        if (line.isEmpty())
            return;
        line.append('\n');
        const QString path = fileURL();
        writeQueue().post([path, line = std::move(line)] { appendLine(path, line); });
    } catch (const std::exception& error) {
        qCCritical(lcProcessDiagnostics).noquote() << "a process record was lost:" << describeError(error);
    } catch (...) {
        qCCritical(lcProcessDiagnostics) << "a process record was lost";
    }
}

void ProcessDiagnosticLogger::flush()
{
    writeQueue().flush();
}

QString ProcessDiagnosticLogger::fileURL()
{
    // Never destroyed, like the queue: records may arrive during exit.
    static const QString* path = new QString(computeFileURL());
    return *path;
}

void ProcessDiagnosticLogger::reportWriteFailure(const QString& text) noexcept
{
    try {
        if (const LogMessageSink ui = currentUISink())
            callSink([&] { ui(text, LogLevel::error); });
        qCWarning(lcProcessDiagnostics).noquote() << QStringLiteral("[Veltor] ") + text;
    } catch (...) {
        qCCritical(lcProcessDiagnostics) << "a write failure could not be reported";
    }
}

void ProcessDiagnosticLogger::rotateIfNeeded(const QString& path, qint64 incomingBytes, qint64 maximumBytes)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return;
        throw PosixError(errno, path);
    }
    const qint64 size = static_cast<qint64>(info.st_size);
    if (size + incomingBytes <= maximumBytes)
        return;
    // The lowest free number, so a gap left by a removed segment is filled first.
    for (qint64 n = 1;; ++n) {
        const QString segment = path + u'.' + QString::number(n);
        if (exists(segment))
            continue;
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(segment).constData()) != 0)
            throw PosixError(errno, path);
        return;
    }
}

void ProcessDiagnosticLogger::removeExpiredLogs(const QString& folder, const QDateTime& now,
                                                std::chrono::seconds retentionTime)
{
    std::vector<QByteArray> names;
    {
        DIR* listing = ::opendir(QFile::encodeName(folder).constData());
        if (!listing)
            throw PosixError(errno, folder);
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith("veltor_process_"))
                names.push_back(name);
            errno = 0;
        }
        const int error = errno;
        ::closedir(listing);
        if (error != 0)
            throw PosixError(error, folder);
    }
    const qint64 limit = static_cast<qint64>(retentionTime.count()) * 1000;
    for (const QByteArray& name : names) {
        const QString path = folder + u'/' + QFile::decodeName(name);
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            if (errno == ENOENT)
                continue; // removed meanwhile: nothing left to expire
            throw PosixError(errno, path);
        }
        const qint64 modified =
            static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + static_cast<qint64>(info.st_mtim.tv_nsec / 1'000'000);
        if (now.toMSecsSinceEpoch() - modified > limit)
            diagnostics::removeTree(path);
    }
}

} // namespace veltor
