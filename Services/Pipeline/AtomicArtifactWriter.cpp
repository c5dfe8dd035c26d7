#include "Services/Pipeline/AtomicArtifactWriter.h"

#include "Platform/FileQueries.h"
#include "Services/Pipeline/AtomicArtifactWriter_p.h"

#include "Platform/FileQueries.h"
#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Core/Logging.h"
#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Diagnostics/RuntimeDiagnostics.h"
#include "Services/Pipeline/ArtifactGroupPublisher_p.h"
#include "Services/Runtime/FileError.h"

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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::AtomicArtifactWriter {
namespace {

VELTOR_LOGGING_CATEGORY(lcPublication, "AtomicArtifactWriter")

namespace fsc = FileSystemCalls;

std::atomic<StepHook> stepHook{nullptr};

void reached(std::string_view operation, int step)
{
    if (const StepHook hook = stepHook.load(std::memory_order_relaxed))
        hook(operation, step);
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Roll-backs go on whatever happens; a rename that fails leaves its backup.
void renameQuietly(const QString& from, const QString& to) noexcept
{
    try {
        fsc::renameReplacing(from, to);
    } catch (...) {}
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

void recordStarted(const QString& id, const char* operation)
{
    RuntimeDiagnostics::record(
        QStringLiteral("artifact.started"), DiagnosticCorrelation::current(),
        {{QStringLiteral("publicationID"), id}, {QStringLiteral("operation"), QString::fromLatin1(operation)}});
}

void recordFinished(const QString& id, const QString& outcome, std::optional<double> seconds)
{
    QMap<QString, QString> fields{{QStringLiteral("publicationID"), id}, {QStringLiteral("outcome"), outcome}};
    if (seconds)
        fields.insert(QStringLiteral("durationSeconds"),
                      QString::number(*seconds, 'g', QLocale::FloatingPointShortest));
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
    if (!detail::entryExists(backup))
        return;
    if (restore || !detail::entryExists(finalName))
        renameQuietly(backup, finalName);
    // A backup that is a second link of the final file stays after the rename.
    fsc::removeQuietly(backup);
}

// Brings an interrupted or failed pair publication to one of its two ends:
// the new pair when both copies were complete and the new BAM is in place,
// else the old pair. Every step ignores errors; the record goes last.
void settlePair(const PairNames& names, const PairRecord& record, bool forceRollBack)
{
    const bool newBAMInPlace = !detail::entryExists(names.temporaryBAM());
    bool rollBack = forceRollBack || !newBAMInPlace;
    if (!rollBack && detail::entryExists(names.temporaryIndex())) {
        // Both copies were synced before the old files were touched.
        try {
            fsc::renameReplacing(names.temporaryIndex(), record.finalIndex);
        } catch (...) {
            rollBack = true;
        }
    }
    fsc::removeQuietly(names.temporaryBAM());
    fsc::removeQuietly(names.temporaryIndex());
    if (rollBack) {
        if (detail::entryExists(names.oldBAM()))
            settleBackup(names.oldBAM(), record.finalBAM, true);
        else if (newBAMInPlace && !record.replacesBAM)
            fsc::removeQuietly(record.finalBAM);
        settleBackup(names.oldIndex(), record.finalIndex, true);
    } else {
        settleBackup(names.oldBAM(), record.finalBAM, false);
        settleBackup(names.oldIndex(), record.finalIndex, false);
    }
    fsc::syncFolderQuietly(names.folder);
    if (folderOf(record.finalIndex) != names.folder)
        fsc::syncFolderQuietly(folderOf(record.finalIndex));
    fsc::removeQuietly(names.record());
    fsc::syncFolderQuietly(names.folder);
}

// Opens and locks a leftover; none while its publisher still holds it.
std::optional<UniqueFd> lockLeftover(const QString& path)
{
    // Non-blocking and only a regular file: a FIFO under a leftover's name must
    // not hang the recovery.
    UniqueFd fd(FileQueries::openRegularFile(path, FileQueries::LinkPolicy::refuse));
    if (!fd.isOpen() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(fsc::encodePath(path).constData(), &named) != 0
        || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
        return std::nullopt;
    return fd;
}

QByteArray readAll(int fd)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    return file.readAll();
}

std::optional<PairRecord> readPairRecord(int fd)
{
    const QJsonObject object = QJsonDocument::fromJson(readAll(fd)).object();
    PairRecord record{object.value(QStringLiteral("finalBAM")).toString(),
                      object.value(QStringLiteral("finalIndex")).toString(),
                      object.value(QStringLiteral("replacesBAM")).toBool()};
    if (!QDir::isAbsolutePath(record.finalBAM) || !QDir::isAbsolutePath(record.finalIndex))
        return std::nullopt;
    return record;
}

// The body of publish() and publishCopy(): the working file is removed after
// the new file is in place unless `keepSource`.
void publishFile(const QString& workingFile, const QString& destination, bool keepSource)
{
    const QString id = upperUuid();
    QElapsedTimer clock;
    clock.start();
    QString outcome = QStringLiteral("failed");
    recordStarted(id, "publish");
    const auto finished = [&] { recordFinished(id, outcome, double(clock.nsecsElapsed()) / 1e9); };
    QString partial;
    try {
        if (!detail::entryExists(workingFile))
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
        UniqueFd lock;
        try {
            lock = detail::copyToLocked(workingFile, partial, [] { reached("publish", 1); });
            reached("publish", 2);
            finalize(partial, destination);
        } catch (...) {
            fsc::removeQuietly(partial);
            throw;
        }
        reached("publish", 3);
        if (!keepSource) {
            outcome = QStringLiteral("publishedCleanupFailed");
            if (::unlink(fsc::encodePath(workingFile).constData()) != 0)
                throw PosixError(errno, workingFile);
        }
        outcome = QStringLiteral("success");
        reached("publish", 4);
        fsc::removeQuietly(partial);
    } catch (...) {
        finished();
        throw;
    }
    finished();
}

} // namespace

UniqueFd detail::createLocked(const QString& path, mode_t mode)
{
    UniqueFd fd = fsc::createExclusive(path, mode, O_RDWR);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        throw PosixError(errno, path);
    // A recovery pass may have removed the name between creation and lock.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(fsc::encodePath(path).constData(), &named) != 0
        || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
        throw PosixError(ENOENT, path);
    return fd;
}

UniqueFd detail::copyToLocked(const QString& from, const QString& to, const std::function<void()>& afterFirstChunk)
{
    const UniqueFd source = fsc::openRegularForReading(from);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0)
        throw PosixError(errno, from);
    UniqueFd target = createLocked(to, info.st_mode & 0777);
    fsc::copyContent(source.get(), target.get(), from, to, afterFirstChunk);
    fsc::syncFile(target.get(), to);
    return target;
}

UniqueFd detail::linkOrCopyToLocked(const QString& from, const QString& to,
                                    const std::function<void()>& afterFirstChunk)
{
    {
        // Only a regular file is linked, never what a link names.
        const UniqueFd source = fsc::openRegularForReading(from);
    }
    if (::link(fsc::encodePath(from).constData(), fsc::encodePath(to).constData()) != 0) {
        if (errno == EXDEV || errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK)
            return copyToLocked(from, to, afterFirstChunk);
        throw PosixError(errno, to);
    }
    UniqueFd target(::open(fsc::encodePath(to).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!target.isOpen())
        throw PosixError(errno, to);
    if (::flock(target.get(), LOCK_EX | LOCK_NB) != 0)
        throw PosixError(errno, to);
    // As after a creation: a recovery pass may have removed the name before the lock.
    struct stat opened {};
    struct stat named {};
    if (::fstat(target.get(), &opened) != 0 || ::lstat(fsc::encodePath(to).constData(), &named) != 0
        || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev || !S_ISREG(opened.st_mode))
        throw PosixError(ENOENT, to);
    if (afterFirstChunk)
        afterFirstChunk();
    fsc::syncFile(target.get(), to);
    return target;
}

void detail::backUp(const QString& destination, const QString& backup)
{
    if (::link(fsc::encodePath(destination).constData(), fsc::encodePath(backup).constData()) == 0)
        return;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        throw PosixError(errno, backup);
    fsc::renameNoReplace(destination, backup);
}

bool detail::replaceableFileAt(const QString& path)
{
    struct stat info {};
    if (::lstat(fsc::encodePath(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        throw PosixError(errno, path);
    }
    if (S_ISREG(info.st_mode))
        return true;
    throw FileError(FileError::Code::fileWriteFileExists, path);
}

bool detail::entryExists(const QString& path)
{
    return FileQueries::entryInfo(path).has_value();
}

void setStepHook(StepHook hook)
{
    stepHook.store(hook);
}

void recoverInterrupted(const QString& folder)
{
    QStringList names;
    for (const QString& name : FileQueries::directoryEntries(folder, true).value_or(QStringList())) {
        if (name.startsWith(u'.')
            && (name.endsWith(QLatin1String(".publishing")) || name.endsWith(QLatin1String(".pair-publication"))
                || name.endsWith(QLatin1String(".group-publication"))))
            names << name;
    }
    // Records first: they decide what their temporaries mean.
    std::stable_partition(names.begin(), names.end(),
                          [](const QString& name) { return !name.endsWith(QLatin1String(".publishing")); });
    for (const QString& name : std::as_const(names)) {
        const QString path = folder + u'/' + name;
        const std::optional<UniqueFd> lock = lockLeftover(path);
        if (!lock)
            continue;
        if (name.endsWith(QLatin1String(".group-publication"))) {
            qCInfo(lcPublication) << "settling an interrupted group publication" << path;
            ArtifactGroupPublisher::detail::settleInterrupted(readAll(lock->get()));
            fsc::removeQuietly(path);
            continue;
        }
        if (name.endsWith(QLatin1String(".publishing"))) {
            qCInfo(lcPublication) << "removing an interrupted publication's partial file" << path;
            fsc::removeQuietly(path);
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
    fsc::syncFolderQuietly(folder);
}

void finalize(const QString& partial, const QString& destination)
{
    const QString id = upperUuid();
    QString outcome = QStringLiteral("failed");
    recordStarted(id, "finalize");
    try {
        if (!detail::entryExists(partial))
            throw PosixError(ENOENT, partial);
        if (sameFile(partial, destination)) {
            outcome = QStringLiteral("alreadyPublished");
        } else {
            if (detail::entryExists(destination))
                fsc::renameReplacing(partial, destination);
            else
                fsc::renameNoReplace(partial, destination);
            fsc::syncFolder(folderOf(destination));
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
    publishFile(workingFile, destination, false);
}

void publishCopy(const QString& source, const QString& destination)
{
    publishFile(source, destination, true);
}

void publishPair(const QString& workingBAM, const QString& finalBAM, const QString& workingIndex,
                 const QString& finalIndex)
{
    if (!detail::entryExists(workingBAM))
        throw PosixError(ENOENT, workingBAM);
    if (!detail::entryExists(workingIndex))
        throw PosixError(ENOENT, workingIndex);
    const QString bamPath = QFileInfo(finalBAM).absoluteFilePath();
    const QString indexPath = QFileInfo(finalIndex).absoluteFilePath();
    bool replacesBAM = detail::replaceableFileAt(bamPath);
    detail::replaceableFileAt(indexPath);

    const PairNames names{folderOf(bamPath), upperUuid()};
    makeDirectories(names.folder);
    recoverInterrupted(names.folder);
    if (folderOf(indexPath) != names.folder)
        makeDirectories(folderOf(indexPath));

    // The record names both destinations, so a pass after a crash can finish or undo the pair.
    const UniqueFd record = detail::createLocked(names.record(), 0600);
    const QByteArray recordBytes = QJsonDocument(QJsonObject{{QStringLiteral("finalBAM"), bamPath},
                                                             {QStringLiteral("finalIndex"), indexPath},
                                                             {QStringLiteral("replacesBAM"), replacesBAM}})
                                       .toJson(QJsonDocument::Compact);
    try {
        fsc::writeAll(record.get(), recordBytes, names.record());
        fsc::syncFile(record.get(), names.record());
        fsc::syncFolder(names.folder);
    } catch (...) {
        fsc::removeQuietly(names.record());
        throw;
    }
    try {
        reached("publishPair", 1);
        const UniqueFd bamCopy =
            detail::linkOrCopyToLocked(workingBAM, names.temporaryBAM(), [] { reached("publishPair", 2); });
        const UniqueFd indexCopy = detail::linkOrCopyToLocked(workingIndex, names.temporaryIndex());
        fsc::syncFolder(names.folder);
        reached("publishPair", 3);

        // The old BAM keeps its name until the new one replaces it.
        replacesBAM = detail::replaceableFileAt(bamPath);
        if (replacesBAM)
            detail::backUp(bamPath, names.oldBAM());
        fsc::syncFolder(names.folder);
        reached("publishPair", 4);
        // No old index may be read beside the new BAM.
        if (detail::replaceableFileAt(indexPath))
            fsc::renameNoReplace(indexPath, names.oldIndex());
        fsc::syncFolder(folderOf(indexPath));
        reached("publishPair", 5);
        fsc::renameReplacing(names.temporaryBAM(), bamPath);
        fsc::syncFolder(names.folder);
        reached("publishPair", 6);
        fsc::renameNoReplace(names.temporaryIndex(), indexPath);
        fsc::syncFolder(folderOf(indexPath));
        reached("publishPair", 7);
    } catch (...) {
        settlePair(names, PairRecord{bamPath, indexPath, replacesBAM}, true);
        throw;
    }

    // The pair is in place: what follows is clean-up and never fails the call.
    fsc::removeQuietly(names.oldBAM());
    fsc::removeQuietly(names.oldIndex());
    fsc::syncFolderQuietly(names.folder);
    reached("publishPair", 8);
    fsc::removeQuietly(workingBAM);
    fsc::removeQuietly(workingIndex);
    fsc::removeQuietly(names.temporaryBAM());
    fsc::removeQuietly(names.temporaryIndex());
    fsc::removeQuietly(names.record());
    fsc::syncFolderQuietly(names.folder);
}

} // namespace veltor::AtomicArtifactWriter
