// The session log file, its housekeeping and export, and plain data files.

#include "App/Models/LogModel.h"
#include "App/Models/LogModel_p.h"

#include "Platform/FileQueries.h"
#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Platform/UniqueFd.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Core/Logging.h"
#include "Services/Core/SerialQueue.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/LogRetentionPolicy.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {

VELTOR_LOGGING_CATEGORY(lcLogFile, "LogModel")

SerialQueue& detail::logFileWriterQueue()
{
    static SerialQueue queue(QStringLiteral("dev.kestrix.veltor.logfile"));
    return queue;
}

namespace {

SerialQueue& writerQueue()
{
    return detail::logFileWriterQueue();
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The names in `folder` (hidden ones included, "." and ".." not). Throws PosixError.
QStringList listFolder(const QString& folder)
{
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir)
        throw PosixError(errno, folder);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        throw PosixError(readError, folder);
    return names;
}

std::optional<qint64> segmentNumber(const QString& segment)
{
    const QString extension = segment.section(QLatin1Char('.'), -1);
    bool ok = false;
    const qint64 number = extension.toLongLong(&ok);
    return ok && number > 0 ? std::optional(number) : std::nullopt;
}

// One append work item: creates the folder, rotates when the bytes would take
// the file past `rotationBytes`, then appends (or creates the file atomically).
void appendBytes(const QString& file, const QByteArray& bytes, qint64 rotationBytes)
{
    VeltorRuntime::requireContained(file);
    std::error_code folderError;
    std::filesystem::create_directories(std::filesystem::path(encoded(folderOf(file)).toStdString()), folderError);
    if (folderError)
        throw PosixError(folderError.value(), folderOf(file));

    struct stat info {};
    if (::stat(encoded(file).constData(), &info) == 0) {
        const qint64 size = info.st_size;
        if (size >= 1 && rotationBytes - size < bytes.size()) {
            qint64 highest = 0;
            for (const QString& segment : LogModel::sessionSegments(file))
                highest = std::max(highest, segmentNumber(segment).value_or(0));
            const QString target = file + QLatin1Char('.') + QString::number(highest + 1);
            if (::rename(encoded(file).constData(), encoded(target).constData()) != 0)
                throw PosixError(errno, file);
        }
    }

    // Never follow a link planted in place of the session file.
    const UniqueFd fd(::open(encoded(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isOpen()) {
        if (errno != ENOENT)
            throw PosixError(errno, file);
        VeltorRuntime::writeAtomically(bytes, file);
        return;
    }
    FileSystemCalls::writeAll(fd.get(), bytes, file); // a failed close after a complete write is ignored
}

QByteArray readWhole(const QString& path)
{
    VeltorRuntime::requireContained(path);
    // Never waits: a FIFO or device planted among the log files is refused.
    const UniqueFd fd(FileQueries::openRegularFile(path));
    if (!fd.isOpen())
        throw PosixError(errno, path);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, path);
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

} // namespace

// --- Session log file -----------------------------------------------------------------

LogFileAppender LogModel::makeFileAppender() const
{
    // The alert goes to the model only while it exists; the appender itself
    // may outlive it (the process diagnostic log keeps it).
    QPointer<LogModel> model(const_cast<LogModel*>(this));
    return [model, file = m_logFileURL, rotation = m_rotationBytes, state = m_fileWriteState](const QString& text) {
        QByteArray bytes = text.toUtf8();
        bytes.append('\n');
        writerQueue().post([model, file, rotation, state, bytes] {
            try {
                appendBytes(file, bytes, rotation);
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                state->record(error);
                const QString description = describeError(error);
                qCWarning(lcLogFile).noquote() << QStringLiteral("[Veltor] Log write failed: ") + description;
                if (QCoreApplication* app = QCoreApplication::instance()) {
                    QMetaObject::invokeMethod(
                        app,
                        [model, description] {
                            if (model) {
                                emit model->errorAlertRequested(
                                    QStringLiteral("Protokolldatei konnte nicht vollständig geschrieben werden: ")
                                    + description);
                            }
                        },
                        Qt::QueuedConnection);
                }
            }
        });
    };
}

void LogModel::appendToLogFile(const QString& text)
{
    m_appender(text);
}

void LogModel::flushLogFile() const
{
    writerQueue().flush();
    m_fileWriteState->check();
}

QString LogModel::completeSessionLog() const
{
    return writerQueue().sync([file = m_logFileURL, state = m_fileWriteState] {
        state->check();
        QByteArray bytes;
        QStringList parts = sessionSegments(file);
        parts.append(file);
        for (const QString& part : parts) {
            bytes += readWhole(part);
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            throw FileError(FileError::Code::fileReadInapplicableStringEncoding, file);
        return text;
    });
}

QStringList LogModel::sessionSegments(const QString& sessionLog)
{
    const QString folder = folderOf(sessionLog);
    const QString self = QFileInfo(sessionLog).absoluteFilePath();
    std::vector<std::pair<qint64, QString>> segments;
    for (const QString& name : listFolder(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (path == self || !LogRetentionPolicy::belongsToSession(path, sessionLog))
            continue;
        if (const std::optional<qint64> number = segmentNumber(name))
            segments.emplace_back(*number, path);
    }
    std::sort(segments.begin(), segments.end());
    QStringList paths;
    for (const auto& segment : segments)
        paths.append(segment.second);
    return paths;
}

// --- Data files and run summaries ---------------------------------------------------

bool LogModel::writeDataFile(const QString& text, const QString& path)
{
    try {
        VeltorRuntime::writeAtomically(text.toUtf8(), path);
        return true;
    } catch (...) {
        log(QStringLiteral("  [Fehler] Datei-Schreib fehlgeschlagen (") + QFileInfo(path).fileName()
            + QStringLiteral("): ") + describeError(std::current_exception()));
        return false;
    }
}

void LogModel::writeRunSummary(const QString& title, const QString& sampleName, const QString& outputDir,
                               const QList<RunSummaryEntry>& settings, const QString& outcome, double durationSeconds)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = runSummaryText(title, sampleName, settings, outcome, durationSeconds, now);
    const QString name = runSummaryFileName(sampleName, now);
    try {
        VeltorRuntime::writeAtomically(text.toUtf8(), outputDir + QLatin1Char('/') + name);
        log(QStringLiteral("📋 Run-Zusammenfassung: ") + name);
    } catch (...) {
        log(QStringLiteral("[Warnung] Run-Zusammenfassung konnte nicht geschrieben werden: ")
            + describeError(std::current_exception()));
    }
}

// --- Housekeeping -------------------------------------------------------------------

QStringList LogModel::clearStoredLogFiles()
{
    setLastClearStoredLogsFailed(false);
    const QString folder = folderOf(m_logFileURL);
    const auto fail = [this](const QString& description) {
        setLastClearStoredLogsFailed(true);
        emit errorAlertRequested(description);
    };

    QStringList names;
    try {
        VeltorRuntime::requireContained(folder);
        names = listFolder(folder);
    } catch (...) {
        fail(describeError(std::current_exception()));
        return {};
    }

    QStringList removed;
    for (const QString& name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (!LogRetentionPolicy::isManagedSessionLog(path) || LogRetentionPolicy::belongsToSession(path, m_logFileURL))
            continue;
        struct stat info {};
        if (::lstat(encoded(path).constData(), &info) != 0) {
            fail(PosixError(errno, path).errorDescription());
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue; // links, folders and other entries stay
        if (::unlink(encoded(path).constData()) != 0) {
            fail(PosixError(errno, path).errorDescription());
            continue;
        }
        removed.append(path);
    }
    return removed;
}

void LogModel::pruneOldLogFiles(std::optional<qint64> retentionDays, const QDateTime& now)
{
    const qint64 days =
        retentionDays ? *retentionDays : qint64(LogRetentionPolicy::configuredDays(VeltorRuntime::defaults()));
    const QStringList eligible =
        LogRetentionPolicy::filesEligibleForPruning(folderOf(m_logFileURL), m_logFileURL, days, now);
    for (const QString& path : eligible) {
        VeltorRuntime::requireContained(path);
        if (::unlink(encoded(path).constData()) != 0) {
            qCWarning(lcLogFile).noquote()
                << QStringLiteral("[Veltor] Log pruning failed: ") + PosixError(errno, path).errorDescription();
        }
    }
}

// --- Export -------------------------------------------------------------------------

QString LogModel::logExportContent(bool fullSession, const std::optional<QList<LogEntry>>& visibleEntries) const
{
    if (fullSession)
        return completeSessionLog();
    QStringList lines;
    for (const LogEntry& entry : visibleEntries ? *visibleEntries : m_consoleLines)
        lines.append(entry.text);
    return lines.join(QLatin1Char('\n'));
}

void LogModel::saveLog(const std::optional<QList<LogEntry>>& visibleEntries)
{
    const QList<LogEntry> entries = visibleEntries ? *visibleEntries : m_consoleLines;
    const QString sessionName = QFileInfo(m_logFileURL).fileName();
    if (!m_interaction.askSaveChoice)
        return;
    const Interaction::SaveChoice choice = m_interaction.askSaveChoice(
        l10n(QStringLiteral("log.save.prompt.title")),
        l10n(QStringLiteral("log.save.prompt.message"), entries.size(), sessionName),
        {l10n(QStringLiteral("log.save.prompt.view")), l10n(QStringLiteral("log.save.prompt.full")),
         l10n(QStringLiteral("action.cancel"))});
    if (choice == Interaction::SaveChoice::cancel)
        return;

    const bool full = choice == Interaction::SaveChoice::fullSession;
    QString text;
    QString defaultName;
    if (full) {
        try {
            text = completeSessionLog();
        } catch (...) {
            emit errorAlertRequested(l10n(QStringLiteral("error.log.readFailed"), sessionName));
            return;
        }
        defaultName = sessionName;
        defaultName.replace(QStringLiteral(".log"), QStringLiteral(".txt"));
    } else {
        try {
            text = logExportContent(false, entries);
        } catch (...) {
            text.clear();
        }
        defaultName = QStringLiteral("veltor_log_")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm")) + QStringLiteral(".txt");
    }

    const QString target = m_interaction.chooseSaveFile ? m_interaction.chooseSaveFile(defaultName) : QString();
    if (target.isEmpty())
        return;
    if (writeDataFile(text, target)) {
        log(QStringLiteral("✅ Log gespeichert (") + (full ? QStringLiteral("vollständig") : QStringLiteral("Ansicht"))
            + QStringLiteral("): ") + QFileInfo(target).fileName());
    }
}

void LogModel::revealLogInFinder()
{
    if (m_interaction.reveal)
        m_interaction.reveal(m_logFileURL);
}

} // namespace veltor
