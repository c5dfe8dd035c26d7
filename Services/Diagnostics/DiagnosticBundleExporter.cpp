#include "Services/Diagnostics/DiagnosticBundleExporter.h"

#include "Platform/FileQueries.h"
#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Core/Error.h"
#include "Services/Diagnostics/DiagnosticSupport_p.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

const QSet<QString>& numericKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("schemaVersion"),
        QStringLiteral("sequence"),
        QStringLiteral("timestamp"),
        QStringLiteral("durationMilliseconds"),
        QStringLiteral("durationSeconds"),
        QStringLiteral("exitCode"),
        QStringLiteral("acceptedExit"),
        QStringLiteral("wasCancelled"),
        QStringLiteral("outputTruncated"),
        QStringLiteral("cpuPercent"),
        QStringLiteral("residentBytes"),
        QStringLiteral("availableMemoryBytes"),
        QStringLiteral("freeDiskBytes"),
        QStringLiteral("processCount"),
        QStringLiteral("elapsedMilliseconds"),
        QStringLiteral("uptimeSeconds"),
        QStringLiteral("monotonicElapsedMilliseconds"),
        QStringLiteral("pid"),
        QStringLiteral("argumentCount"),
        QStringLiteral("diskReadBytes"),
        QStringLiteral("diskWriteBytes"),
        QStringLiteral("workingVolumeAvailableBytes"),
        QStringLiteral("thermalState"),
        QStringLiteral("resourceSampleErrorCode"),
        QStringLiteral("errorCode"),
        QStringLiteral("archiveCount"),
        QStringLiteral("outputCaptureComplete"),
        QStringLiteral("cancellationRequested"),
        QStringLiteral("terminatedBySignal"),
        QStringLiteral("index"),
        QStringLiteral("total"),
        QStringLiteral("step"),
        QStringLiteral("totalSteps"),
        QStringLiteral("parentPID"),
        QStringLiteral("supervisorPID"),
        QStringLiteral("maximumDescendants"),
    };
    return keys;
}

const QSet<QString>& tokenKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("event"),        QStringLiteral("runID"),          QStringLiteral("stepID"),
        QStringLiteral("attemptID"),    QStringLiteral("processID"),      QStringLiteral("sessionID"),
        QStringLiteral("phase"),        QStringLiteral("status"),         QStringLiteral("outcome"),
        QStringLiteral("signal"),       QStringLiteral("category"),       QStringLiteral("severity"),
        QStringLiteral("level"),        QStringLiteral("executable"),     QStringLiteral("errorDomain"),
        QStringLiteral("sampleScope"),  QStringLiteral("memoryPressure"), QStringLiteral("presetID"),
        QStringLiteral("journalRunID"), QStringLiteral("publicationID"),  QStringLiteral("type"),
        QStringLiteral("reason"),       QStringLiteral("operation"),      QStringLiteral("section"),
        QStringLiteral("errorType"),    QStringLiteral("pidRole"),        QStringLiteral("sampledExecutable"),
    };
    return keys;
}

const QSet<QString>& nestedKeys()
{
    static const QSet<QString> keys{QStringLiteral("context"), QStringLiteral("resources"), QStringLiteral("metrics"),
                                    QStringLiteral("fields")};
    return keys;
}

const QStringList roles{QStringLiteral("session"), QStringLiteral("runtime"), QStringLiteral("process")};

const QStringList omissionNotes{
    QStringLiteral("Raw stdout/stderr, free-form messages, sample identifiers, paths and secrets omitted."),
    QStringLiteral("Local originals remain accessible through Veltor's Reveal Log in File Manager action."),
    QStringLiteral("Snapshot is not atomic across streams; active work can have no terminal event yet."),
};

QString isoNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString absolute(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// Refuses a path with a symbolic link anywhere in it, except the system's own
// "/tmp" and "/var" links of systems that have them.
void rejectSymlinkComponents(const QString& path)
{
    for (QString current = absolute(path); current != u"/" && !current.isEmpty(); current = parentOf(current)) {
        const QByteArray encoded = FileSystemCalls::encodePath(current);
        struct stat info {};
        if (::lstat(encoded.constData(), &info) != 0)
            throw PosixError(errno, current);
        if (!S_ISLNK(info.st_mode))
            continue;
        char target[4096];
        const ssize_t length = ::readlink(encoded.constData(), target, sizeof target - 1);
        if (length < 0)
            throw PosixError(errno, current);
        const QString text = FileSystemCalls::decodePath(QByteArray(target, length));
        const bool systemLink = (current == u"/tmp" && (text == u"private/tmp" || text == u"/private/tmp"))
            || (current == u"/var" && (text == u"private/var" || text == u"/private/var"));
        if (!systemLink)
            throw FileError(FileError::Code::fileReadNoPermission, current);
    }
}

// The whole number after the last dot of a name, if it is one.
std::optional<qint64> integerExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return std::nullopt;
    QStringView digits = QStringView(name).mid(dot + 1);
    bool negative = false;
    if (digits.front() == u'+' || digits.front() == u'-') {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

bool isSegmentSuffix(QStringView remainder)
{
    if (!remainder.isEmpty() && (remainder.front() == u'+' || remainder.front() == u'-'))
        remainder = remainder.mid(1);
    return !remainder.isEmpty()
        && std::all_of(remainder.begin(), remainder.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Every entry of `folder`, hidden ones included.
QStringList listFolder(const QString& folder)
{
    DIR* listing = ::opendir(FileSystemCalls::encodePath(folder).constData());
    if (!listing)
        throw PosixError(errno, folder);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(FileSystemCalls::decodePath(entry->d_name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        throw PosixError(error, folder);
    return names;
}

bool matches(const QString& text, const QRegularExpression& pattern)
{
    return pattern.match(text).hasMatch();
}

// Writes a copy through one buffer, so a copy of many short lines makes few calls.
class CopyWriter {
public:
    CopyWriter(UniqueFd fd, QString path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
    void append(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= 65'536)
            flush();
    }
    void flush()
    {
        FileSystemCalls::writeAll(m_fd.get(), m_buffer, m_path);
        m_buffer.clear();
    }
    // Flushes, syncs and closes: the copy is on storage before the bundle appears.
    void close()
    {
        flush();
        FileSystemCalls::syncFile(m_fd.get(), m_path);
        if (const int error = m_fd.close())
            throw PosixError(error, m_path);
    }

private:
    UniqueFd m_fd;
    QString m_path;
    QByteArray m_buffer;
};

struct SnapshotResult {
    qint64 bytes = 0;
    qint64 records = 0;
    qint64 omitted = 0;
    bool complete = true;
};

void consumeJsonLine(QByteArrayView line, CopyWriter& copy, SnapshotResult& result)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        ++result.omitted;
        result.complete = false;
        return;
    }
    copy.append(QJsonDocument(DiagnosticBundleExporter::sanitized(document.object())).toJson(QJsonDocument::Compact));
    copy.append("\n");
    ++result.records;
}

void consumeSessionLine(QByteArrayView line, CopyWriter& copy, SnapshotResult& result)
{
    // The bracketed time stamp "[12:34:56.789]" at the start, if the line has one.
    QByteArrayView prefix = "[unknown]";
    if (line.startsWith('[')) {
        qsizetype end = 1;
        while (end < line.size()
               && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == ':' || line[end] == '.'))
            ++end;
        if (end > 1 && end < line.size() && line[end] == ']')
            prefix = line.first(end + 1);
    }
    const bool error = line.contains(QByteArrayView("\xE2\x9D\x8C")) || line.contains(QByteArrayView("[Fehler]"));
    copy.append(prefix);
    copy.append(error ? " error [message omitted]\n" : " entry [message omitted]\n");
    ++result.records;
}

SnapshotResult snapshot(const QString& source, const QString& destination, bool text)
{
    rejectSymlinkComponents(source);
    // Never waits: a FIFO or device planted among the logs is refused at once.
    UniqueFd input(FileQueries::openRegularFile(source, FileQueries::LinkPolicy::refuse));
    if (!input.isOpen())
        throw FileError(FileError::Code::fileReadNoPermission, source);
    struct stat info {};
    if (::fstat(input.get(), &info) != 0)
        throw FileError(FileError::Code::fileReadNoPermission, source);

    SnapshotResult result;
    result.bytes = static_cast<qint64>(info.st_size);
    result.complete = result.bytes <= DiagnosticBundleExporter::maximumSegmentBytes;

    UniqueFd output;
    try {
        output = FileSystemCalls::createExclusive(destination, 0600, O_WRONLY);
    } catch (const PosixError&) {
        throw FileError(FileError::Code::fileWriteUnknown, destination);
    }
    ::fchmod(output.get(), 0600);
    CopyWriter copy(std::move(output), destination);

    // Only what the file held when it was opened: its writer keeps appending.
    qint64 wanted = std::min(result.bytes, DiagnosticBundleExporter::maximumSegmentBytes);
    QByteArray chunk(65'536, Qt::Uninitialized);
    QByteArray line;
    bool overLong = false;
    while (wanted > 0) {
        const ssize_t got =
            ::read(input.get(), chunk.data(), static_cast<size_t>(std::min<qint64>(chunk.size(), wanted)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, source);
        }
        if (got == 0) {
            result.complete = false; // shorter than it was: truncated meanwhile
            break;
        }
        wanted -= got;
        QByteArrayView rest(chunk.constData(), got);
        while (!rest.isEmpty()) {
            const qsizetype newline = rest.indexOf('\n');
            const QByteArrayView piece = newline < 0 ? rest : rest.first(newline);
            if (!overLong) {
                if (line.size() + piece.size() > DiagnosticBundleExporter::maximumLineBytes) {
                    line.clear();
                    overLong = true;
                } else {
                    line.append(piece);
                }
            }
            if (newline < 0)
                break;
            if (overLong) {
                ++result.omitted;
                result.complete = false;
            } else if (text) {
                consumeSessionLine(line, copy, result);
            } else {
                consumeJsonLine(line, copy, result);
            }
            line.clear();
            overLong = false;
            rest = rest.sliced(newline + 1);
        }
    }
    // A last line without its line feed may still be being written: never copied.
    if (!line.isEmpty() || overLong) {
        ++result.omitted;
        result.complete = false;
    }
    copy.close();
    return result;
}

// Moves the finished staging folder to the destination, never replacing
// anything that appeared there meanwhile (an empty folder would otherwise be).
void publish(const QString& staging, const QString& destination)
{
    FileSystemCalls::syncFolder(staging);
    try {
        FileSystemCalls::renameNoReplace(staging, destination);
    } catch (const PosixError& error) {
        if (error.code() == EEXIST)
            throw FileError(FileError::Code::fileWriteFileExists, destination);
        throw;
    }
    FileSystemCalls::syncFolderQuietly(parentOf(destination));
}

} // namespace

QJsonObject DiagnosticBundleExporter::sanitized(const QJsonObject& record)
{
    static const QRegularExpression numberLike(QStringLiteral("^(?:-?[0-9]+(?:\\.[0-9]+)?|true|false)$"));
    static const QRegularExpression tokenLike(QStringLiteral("^[A-Za-z0-9_.:-]+$"));
    QJsonObject clean;
    for (auto it = record.begin(); it != record.end(); ++it) {
        const QString& key = it.key();
        const QJsonValue value = it.value();
        if (numericKeys().contains(key)
            && (value.isDouble() || value.isBool() || (value.isString() && matches(value.toString(), numberLike)))) {
            clean.insert(key, value);
        } else if (key == u"timestamp" && value.isString()) {
            clean.insert(key, diagnostics::graphemePrefix(value.toString(), 40));
        } else if (tokenKeys().contains(key) && value.isString() && value.toString().size() <= 128
                   && matches(value.toString(), tokenLike)) {
            // The pattern admits ASCII only, so the length in units is the length in characters.
            clean.insert(key, value);
        } else if (nestedKeys().contains(key) && value.isObject()) {
            clean.insert(key, sanitized(value.toObject()));
        }
    }
    return clean;
}

QString DiagnosticBundleExporter::exportTo(const QString& destinationPath, const QList<Input>& inputs,
                                           const QStringList& flushErrors)
{
    const QString destination = absolute(destinationPath);
    struct stat existing {};
    if (::lstat(FileSystemCalls::encodePath(destination).constData(), &existing) == 0)
        throw FileError(FileError::Code::fileWriteFileExists, destination);
    const QString parent = parentOf(destination);
    rejectSymlinkComponents(parent);
    // Only checks so far; from here on the export writes.
    VeltorRuntime::requireContained(destination);

    const QString staging =
        parent + QStringLiteral("/.diagnostics-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray stagingBytes = FileSystemCalls::encodePath(staging);
    if (::mkdir(stagingBytes.constData(), 0700) != 0)
        throw PosixError(errno, staging);
    ::chmod(stagingBytes.constData(), 0700);

    try {
        const QString startedAt = isoNow();
        QStringList errors = flushErrors;
        QJsonArray files;
        bool filesComplete = true;

        for (const Input& input : inputs) {
            if (!roles.contains(input.role))
                throw FileError(FileError::Code::fileReadInvalidFileName, input.role);
            const QString source = absolute(input.url);
            const QString folder = parentOf(source);
            const QString base = diagnostics::lastPathComponent(source);
            QStringList names;
            try {
                rejectSymlinkComponents(folder);
                names = listFolder(folder);
            } catch (const std::exception&) {
                errors.append(input.role + QStringLiteral(": source listing failed"));
                continue;
            }

            QStringList candidates;
            for (const QString& name : std::as_const(names)) {
                if (name == base
                    || (name.startsWith(base + u'.') && isSegmentSuffix(QStringView(name).mid(base.size() + 1))))
                    candidates.append(name);
            }
            // Oldest first by segment number; the live file (no number) last.
            std::stable_sort(candidates.begin(), candidates.end(), [](const QString& a, const QString& b) {
                return integerExtension(a).value_or(std::numeric_limits<qint64>::max())
                    < integerExtension(b).value_or(std::numeric_limits<qint64>::max());
            });
            if (candidates.isEmpty())
                errors.append(input.role + QStringLiteral(": source unavailable"));
            if (candidates.size() > maximumSegments) {
                errors.append(input.role + QStringLiteral(": older segments omitted (32 segment limit)"));
                candidates = candidates.mid(candidates.size() - maximumSegments);
            }

            for (qsizetype n = 0; n < candidates.size(); ++n) {
                const QString copyName = input.role + u'-' + QString::number(n)
                    + (input.role == u"session" ? QStringLiteral(".log") : QStringLiteral(".jsonl"));
                const QString copyPath = staging + u'/' + copyName;
                try {
                    const SnapshotResult result =
                        snapshot(folder + u'/' + candidates[n], copyPath, input.role == u"session");
                    files.append(QJsonObject{{QStringLiteral("path"), copyName},
                                             {QStringLiteral("role"), input.role},
                                             {QStringLiteral("sourceBytes"), result.bytes},
                                             {QStringLiteral("records"), result.records},
                                             {QStringLiteral("omittedRecords"), result.omitted},
                                             {QStringLiteral("complete"), result.complete}});
                    filesComplete = filesComplete && result.complete;
                } catch (const std::exception&) {
                    FileSystemCalls::removeQuietly(copyPath);
                    errors.append(input.role + QStringLiteral(" segment ") + QString::number(n)
                                  + QStringLiteral(": snapshot failed"));
                }
            }
        }

        const QString version = QCoreApplication::applicationVersion();
        const QJsonObject manifest{
            {QStringLiteral("schemaVersion"), 1},
            {QStringLiteral("snapshotState"), QStringLiteral("activeSession")},
            {QStringLiteral("startedAt"), startedAt},
            {QStringLiteral("finishedAt"), isoNow()},
            {QStringLiteral("appVersion"), version.isEmpty() ? QStringLiteral("unknown") : version},
            // Linux packages carry no build number apart from the version.
            {QStringLiteral("appBuild"), QStringLiteral("unknown")},
            {QStringLiteral("osVersion"), QSysInfo::prettyProductName()},
            {QStringLiteral("files"), files},
            {QStringLiteral("errors"), QJsonArray::fromStringList(errors)},
            {QStringLiteral("complete"), errors.isEmpty() && filesComplete},
            {QStringLiteral("omission"), QJsonArray::fromStringList(omissionNotes)},
        };
        VeltorRuntime::writeAtomically(QJsonDocument(manifest).toJson(QJsonDocument::Indented),
                                       staging + QStringLiteral("/manifest.json"));
        publish(staging, destination);
    } catch (...) {
        try {
            diagnostics::removeTree(staging);
        } catch (...) {}
        throw;
    }
    return destination;
}

QString DiagnosticBundleExporter::newBundleName()
{
    return QStringLiteral("Veltor-Diagnostics-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QStringList DiagnosticBundleExporter::flushDiagnosticLogs()
{
    QStringList errors;
    ProcessDiagnosticLogger::flush();
    RuntimeDiagnostics::flush();
    const DiagnosticEventStore::Status status = RuntimeDiagnostics::status();
    if (status.dropped > 0)
        errors.append(QStringLiteral("runtime: ") + QString::number(status.dropped)
                      + QStringLiteral(" events dropped"));
    if (status.failure)
        errors.append(QStringLiteral("runtime: write failure before snapshot"));
    return errors;
}

QList<DiagnosticBundleExporter::Input> DiagnosticBundleExporter::standardInputs(const QString& sessionLog)
{
    return {{QStringLiteral("session"), sessionLog},
            {QStringLiteral("process"), ProcessDiagnosticLogger::fileURL()},
            {QStringLiteral("runtime"), RuntimeDiagnostics::fileURL()}};
}

} // namespace veltor
