#include "Services/Pipeline/AtomicArtifactWriter.h"

#include "Platform/FileQueries.h"

#include "Services/Core/Logging.h"
#include "Services/Pipeline/ArtifactGroupPublisher_p.h"
#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Runtime/FileError.h"
#include "Platform/PosixError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace veltor::AtomicArtifactWriter {
namespace {

VELTOR_LOGGING_CATEGORY(lcPublication, "AtomicArtifactWriter")

std::atomic<StepHook> stepHook{nullptr};

void reached(std::string_view operation, int step)
{
    if (const StepHook hook = stepHook.load(std::memory_order_relaxed))
        hook(operation, step);
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

void removeQuietly(const QString& path)
{
    ::unlink(encoded(path).constData());
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Makes renames and creations in the folder durable before the next step.
void syncFolder(const QString& folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now so that a failing close is seen.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd = -1;
};

// Creates `path` (never over an existing name) and locks it, so recovery in
// another process leaves it alone while this one works.
Descriptor createLocked(const QString& path, mode_t mode)
{
    Descriptor fd(::open(encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0)
        throw PosixError(errno, path);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        throw PosixError(errno, path);
    // A recovery pass may have removed the name between creation and lock.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(encoded(path).constData(), &named) != 0
        || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
        throw PosixError(ENOENT, path);
    return fd;
}

void writeAll(int fd, const char* data, size_t length, const QString& path)
{
    for (size_t written = 0; written < length;) {
        const ssize_t done = ::write(fd, data + written, length - written);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, path);
        }
        written += size_t(done);
    }
}

// Copies `from` into a new, locked file `to` and syncs it. `afterFirstChunk`
// marks the moment the copy exists but is still incomplete.
Descriptor copyFile(const QString& from, const QString& to, const std::function<void()>& afterFirstChunk)
{
    Descriptor source(::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        throw PosixError(errno, from);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0)
        throw PosixError(errno, from);
    Descriptor target = createLocked(to, info.st_mode & 0777);
    static constexpr size_t bufferSize = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    bool first = true;
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer.get(), bufferSize);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw PosixError(errno, from);
        }
        if (count == 0)
            break;
        writeAll(target.get(), buffer.get(), size_t(count), to);
        if (std::exchange(first, false) && afterFirstChunk)
            afterFirstChunk();
    }
    if (::fsync(target.get()) != 0)
        throw PosixError(errno, to);
    return target;
}

// rename(2) that refuses to replace an existing name.
void moveWithoutReplacing(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw PosixError(errno, to);
    // File systems without the flag: link then unlink also refuses an existing name.
    if (::link(encoded(from).constData(), encoded(to).constData()) != 0)
        throw PosixError(errno, to);
    ::unlink(encoded(from).constData());
}

void replace(const QString& from, const QString& to)
{
    if (::rename(encoded(from).constData(), encoded(to).constData()) != 0)
        throw PosixError(errno, to);
}

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool sameFile(const QString& a, const QString& b)
{
    const QString left = canonical(a);
    return !left.isEmpty() && left == canonical(b);
}

// True for a regular file that may be replaced, false when nothing is there;
// a folder, a symbolic link or anything else is refused.
bool regularPairDestinationExists(const QString& path)
{
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        throw PosixError(errno, path);
    }
    if (S_ISREG(info.st_mode))
        return true;
    throw FileError(FileError::Code::fileWriteFileExists, path);
}

void recordStarted(const QString& id, const char* operation)
{
    RuntimeDiagnostics::record(QStringLiteral("artifact.started"), DiagnosticCorrelation::current(),
                               {{QStringLiteral("publicationID"), id},
                                {QStringLiteral("operation"), QString::fromLatin1(operation)}});
}

void recordFinished(const QString& id, const QString& outcome, std::optional<double> seconds)
{
    QMap<QString, QString> fields{{QStringLiteral("publicationID"), id}, {QStringLiteral("outcome"), outcome}};
    if (seconds)
        fields.insert(QStringLiteral("durationSeconds"), QString::number(*seconds, 'g', QLocale::FloatingPointShortest));
    RuntimeDiagnostics::record(QStringLiteral("artifact.finished"), DiagnosticCorrelation::current(), fields);
}

// The hidden names of one pair publication.
struct PairNames {
    QString folder;
    QString uuid;
    QString name(const char* suffix) const { return folder + QStringLiteral("/.") + uuid + QLatin1String(suffix); }
    QString temporaryBAM() const { return name(".bam"); }
    QString temporaryIndex() const { return name(".bai"); }
    QString oldBAM() const { return name(".old-bam"); }
    QString oldIndex() const { return name(".old-bai"); }
    QString record() const { return name(".pair-publication"); }
};

struct PairRecord {
    QString finalBAM;
    QString finalIndex;
    bool replacesBAM = false;
};

// Puts a backed-up file back where its final name is empty, else drops the backup.
void settleBackup(const QString& backup, const QString& finalName, bool restore)
{
    if (!exists(backup))
        return;
    if (restore || !exists(finalName))
        ::rename(encoded(backup).constData(), encoded(finalName).constData());
    // A backup that is a second link of the final file stays after the rename.
    removeQuietly(backup);
}

// Brings an interrupted or failed pair publication to one of its two ends:
// the new pair when both copies were complete and the new BAM is in place,
// else the old pair. Every step ignores errors; the record goes last.
void settlePair(const PairNames& names, const PairRecord& record, bool forceRollBack)
{
    const bool newBAMInPlace = !exists(names.temporaryBAM());
    bool rollBack = forceRollBack || !newBAMInPlace;
    if (!rollBack && exists(names.temporaryIndex())) {
        // Both copies were synced before the old files were touched.
        rollBack = ::rename(encoded(names.temporaryIndex()).constData(), encoded(record.finalIndex).constData()) != 0;
    }
    removeQuietly(names.temporaryBAM());
    removeQuietly(names.temporaryIndex());
    if (rollBack) {
        if (exists(names.oldBAM()))
            settleBackup(names.oldBAM(), record.finalBAM, true);
        else if (newBAMInPlace && !record.replacesBAM)
            removeQuietly(record.finalBAM);
        settleBackup(names.oldIndex(), record.finalIndex, true);
    } else {
        settleBackup(names.oldBAM(), record.finalBAM, false);
        settleBackup(names.oldIndex(), record.finalIndex, false);
    }
    syncFolder(names.folder);
    if (folderOf(record.finalIndex) != names.folder)
        syncFolder(folderOf(record.finalIndex));
    removeQuietly(names.record());
    syncFolder(names.folder);
}

// Opens and locks a leftover; none while its publisher still holds it.
std::optional<Descriptor> lockLeftover(const QString& path)
{
    // Non-blocking and only a regular file: a FIFO under a leftover's name must
    // not hang the recovery.
    Descriptor fd(FileQueries::openRegularFile(path, FileQueries::LinkPolicy::refuse));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(encoded(path).constData(), &named) != 0
        || opened.st_ino != named.st_ino)
        return std::nullopt;
    return fd;
}

std::optional<PairRecord> readPairRecord(int fd)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    PairRecord record{object.value(QStringLiteral("finalBAM")).toString(),
                      object.value(QStringLiteral("finalIndex")).toString(),
                      object.value(QStringLiteral("replacesBAM")).toBool()};
    if (!QDir::isAbsolutePath(record.finalBAM) || !QDir::isAbsolutePath(record.finalIndex))
        return std::nullopt;
    return record;
}

} // namespace

void setStepHook(StepHook hook)
{
    stepHook.store(hook);
}

void recoverInterrupted(const QString& folder)
{
    DIR* directory = ::opendir(encoded(folder).constData());
    if (!directory)
        return;
    QStringList names;
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(u'.') && (name.endsWith(QLatin1String(".publishing"))
                                      || name.endsWith(QLatin1String(".pair-publication"))
                                      || name.endsWith(QLatin1String(".group-publication"))))
            names << name;
    }
    ::closedir(directory);
    // Records first: they decide what their temporaries mean.
    std::stable_partition(names.begin(), names.end(),
                          [](const QString& name) { return !name.endsWith(QLatin1String(".publishing")); });
    for (const QString& name : std::as_const(names)) {
        const QString path = folder + u'/' + name;
        std::optional<Descriptor> lock = lockLeftover(path);
        if (!lock)
            continue;
        if (name.endsWith(QLatin1String(".group-publication"))) {
            QFile file;
            if (file.open(lock->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
                qCInfo(lcPublication) << "settling an interrupted group publication" << path;
                ArtifactGroupPublisher::detail::settleInterrupted(file.readAll());
                removeQuietly(path);
            }
            continue;
        }
        if (name.endsWith(QLatin1String(".publishing"))) {
            qCInfo(lcPublication) << "removing an interrupted publication's partial file" << path;
            removeQuietly(path);
            continue;
        }
        const QString uuid = name.mid(1, name.size() - 1 - qsizetype(strlen(".pair-publication")));
        if (QUuid::fromString(uuid).isNull())
            continue;
        if (const std::optional<PairRecord> record = readPairRecord(lock->get())) {
            qCInfo(lcPublication) << "settling an interrupted BAM and index publication" << record->finalBAM;
            settlePair(PairNames{folder, uuid}, *record, false);
        } else {
            qCWarning(lcPublication) << "unreadable pair publication record left in place" << path;
        }
    }
    syncFolder(folder);
}

void finalize(const QString& partial, const QString& destination)
{
    const QString id = upperUuid();
    QString outcome = QStringLiteral("failed");
    recordStarted(id, "finalize");
    try {
        if (!exists(partial))
            throw PosixError(ENOENT, partial);
        if (sameFile(partial, destination)) {
            outcome = QStringLiteral("alreadyPublished");
        } else {
            if (exists(destination))
                replace(partial, destination);
            else
                moveWithoutReplacing(partial, destination);
            syncFolder(folderOf(destination));
            outcome = QStringLiteral("success");
        }
    } catch (...) {
        recordFinished(id, outcome, std::nullopt);
        throw;
    }
    recordFinished(id, outcome, std::nullopt);
}

void publish(const QString& workingFile, const QString& destination)
{
    const QString id = upperUuid();
    QElapsedTimer clock;
    clock.start();
    QString outcome = QStringLiteral("failed");
    recordStarted(id, "publish");
    const auto finished = [&] { recordFinished(id, outcome, double(clock.nsecsElapsed()) / 1e9); };
    QString partial;
    try {
        if (!exists(workingFile))
            throw PosixError(ENOENT, workingFile);
        if (sameFile(workingFile, destination)) {
            outcome = QStringLiteral("alreadyPublished");
            finished();
            return;
        }
        const QString folder = folderOf(destination);
        makeDirectories(folder);
        recoverInterrupted(folder);
        partial = folder + QStringLiteral("/.") + QFileInfo(destination).fileName() + u'.' + upperUuid()
            + QStringLiteral(".publishing");
        Descriptor lock;
        try {
            lock = copyFile(workingFile, partial, [] { reached("publish", 1); });
            reached("publish", 2);
            finalize(partial, destination);
        } catch (...) {
            removeQuietly(partial);
            throw;
        }
        reached("publish", 3);
        outcome = QStringLiteral("publishedCleanupFailed");
        if (::unlink(encoded(workingFile).constData()) != 0)
            throw PosixError(errno, workingFile);
        outcome = QStringLiteral("success");
        reached("publish", 4);
        removeQuietly(partial);
    } catch (...) {
        finished();
        throw;
    }
    finished();
}

void publishPair(const QString& workingBAM, const QString& finalBAM, const QString& workingIndex,
                 const QString& finalIndex)
{
    if (!exists(workingBAM))
        throw PosixError(ENOENT, workingBAM);
    if (!exists(workingIndex))
        throw PosixError(ENOENT, workingIndex);
    const QString bamPath = QFileInfo(finalBAM).absoluteFilePath();
    const QString indexPath = QFileInfo(finalIndex).absoluteFilePath();
    bool replacesBAM = regularPairDestinationExists(bamPath);
    regularPairDestinationExists(indexPath);

    const PairNames names{folderOf(bamPath), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
    makeDirectories(names.folder);
    recoverInterrupted(names.folder);
    if (folderOf(indexPath) != names.folder)
        makeDirectories(folderOf(indexPath));

    // The record names both destinations, so a pass after a crash can finish or undo the pair.
    Descriptor record = createLocked(names.record(), 0600);
    const QByteArray recordBytes = QJsonDocument(QJsonObject{{QStringLiteral("finalBAM"), bamPath},
                                                             {QStringLiteral("finalIndex"), indexPath},
                                                             {QStringLiteral("replacesBAM"), replacesBAM}})
                                       .toJson(QJsonDocument::Compact);
    try {
        writeAll(record.get(), recordBytes.constData(), size_t(recordBytes.size()), names.record());
        if (::fsync(record.get()) != 0)
            throw PosixError(errno, names.record());
        syncFolder(names.folder);
    } catch (...) {
        removeQuietly(names.record());
        throw;
    }
    try {
        reached("publishPair", 1);
        Descriptor bamCopy = copyFile(workingBAM, names.temporaryBAM(), [] { reached("publishPair", 2); });
        Descriptor indexCopy = copyFile(workingIndex, names.temporaryIndex(), {});
        syncFolder(names.folder);
        reached("publishPair", 3);

        // The old BAM keeps its name until the new one replaces it; a second
        // link is the backup. Without hard links it is moved aside instead.
        replacesBAM = regularPairDestinationExists(bamPath);
        if (replacesBAM && ::link(encoded(bamPath).constData(), encoded(names.oldBAM()).constData()) != 0) {
            if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
                throw PosixError(errno, names.oldBAM());
            moveWithoutReplacing(bamPath, names.oldBAM());
        }
        syncFolder(names.folder);
        reached("publishPair", 4);
        // No old index may be read beside the new BAM.
        if (regularPairDestinationExists(indexPath))
            moveWithoutReplacing(indexPath, names.oldIndex());
        syncFolder(folderOf(indexPath));
        reached("publishPair", 5);
        replace(names.temporaryBAM(), bamPath);
        syncFolder(names.folder);
        reached("publishPair", 6);
        moveWithoutReplacing(names.temporaryIndex(), indexPath);
        syncFolder(folderOf(indexPath));
        reached("publishPair", 7);
    } catch (...) {
        settlePair(names, PairRecord{bamPath, indexPath, replacesBAM}, true);
        throw;
    }

    removeQuietly(names.oldBAM());
    removeQuietly(names.oldIndex());
    syncFolder(names.folder);
    reached("publishPair", 8);
    removeQuietly(workingBAM);
    removeQuietly(workingIndex);
    removeQuietly(names.temporaryBAM());
    removeQuietly(names.temporaryIndex());
    removeQuietly(names.record());
    syncFolder(names.folder);
}

} // namespace veltor::AtomicArtifactWriter
