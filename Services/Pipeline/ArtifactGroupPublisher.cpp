#include "Services/Pipeline/ArtifactGroupPublisher.h"

#include "Services/Pipeline/ArtifactGroupPublisher_p.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Runtime/FileError.h"
#include "Platform/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltor {
namespace {

std::atomic<ArtifactGroupPublisher::StepHook> groupHook{nullptr};

void reached(std::string_view phase, int index)
{
    if (const auto hook = groupHook.load(std::memory_order_relaxed))
        hook(phase, index);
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

bool existingRegularDestination(const QString& path)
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

// Copies into a new file and returns it open and locked, so a recovery pass
// of another publication leaves it alone while this call works.
int copyNew(const QString& from, const QString& to)
{
    const int source = ::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        throw PosixError(errno, from);
    struct stat info {};
    ::fstat(source, &info);
    const int target = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              info.st_mode & 0777);
    if (target < 0 || ::flock(target, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(source);
        if (target >= 0)
            ::close(target);
        throw PosixError(error, to);
    }
    static constexpr size_t bufferSize = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    int error = 0;
    for (;;) {
        const ssize_t count = ::read(source, buffer.get(), bufferSize);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            error = count < 0 ? errno : 0;
            break;
        }
        for (ssize_t written = 0; written < count && !error;) {
            const ssize_t done = ::write(target, buffer.get() + written, size_t(count - written));
            if (done < 0 && errno != EINTR)
                error = errno;
            else if (done > 0)
                written += done;
        }
        if (error)
            break;
    }
    if (!error && ::fsync(target) != 0)
        error = errno;
    ::close(source);
    if (error) {
        ::close(target);
        throw PosixError(error, to);
    }
    return target;
}

// Descriptors held open (and so locked) until the publication ends.
class HeldFiles {
public:
    HeldFiles() = default;
    HeldFiles(const HeldFiles&) = delete;
    HeldFiles& operator=(const HeldFiles&) = delete;
    ~HeldFiles()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }
    void add(int fd) { m_fds.push_back(fd); }

private:
    std::vector<int> m_fds;
};

// Restores the state before the group: temporaries go, committed new files
// give way to their backups (or go when nothing was there), backups that are
// second links of untouched destinations go.
void rollBack(const QList<QString>& targets, const QList<QString>& temporaries, const QList<QString>& backups,
              const QList<bool>& replaces, const QList<bool>& committed)
{
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (committed[i] && !exists(backups[i]) && !replaces[i])
            ::unlink(encoded(targets[i]).constData());
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (exists(backups[i])) {
            if (committed[i] || !exists(targets[i]))
                ::rename(encoded(backups[i]).constData(), encoded(targets[i]).constData());
            ::unlink(encoded(backups[i]).constData());
        }
        ::unlink(encoded(temporaries[i]).constData());
    }
}

QString hiddenName(const QString& destination, const QString& uuid, const char* suffix)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' + uuid + QLatin1String(suffix);
}

QString recordName(const QString& folder, const QString& uuid)
{
    return folder + QStringLiteral("/.") + uuid + QStringLiteral(".group-publication");
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void ArtifactGroupPublisher::detail::settleInterrupted(const QByteArray& record)
{
    const QJsonObject object = QJsonDocument::fromJson(record).object();
    const QString uuid = object.value(QStringLiteral("uuid")).toString();
    const QJsonArray destinations = object.value(QStringLiteral("destinations")).toArray();
    const QJsonArray replacing = object.value(QStringLiteral("replaces")).toArray();
    if (QUuid::fromString(uuid).isNull() || destinations.isEmpty() || destinations.size() != replacing.size())
        return;
    QList<QString> targets, temporaries, backups;
    QList<bool> replaces, committed;
    bool allIn = true;
    for (qsizetype i = 0; i < destinations.size(); ++i) {
        const QString target = destinations[i].toString();
        if (!QDir::isAbsolutePath(target))
            return;
        targets << target;
        temporaries << hiddenName(target, uuid, ".group-publishing");
        backups << hiddenName(target, uuid, ".backup");
        replaces << replacing[i].toBool();
        // Temporaries exist from the copy phase until their commit, in order.
        committed << !exists(temporaries.last());
        allIn = allIn && committed.last();
    }
    if (allIn) {
        // Every file went in (or the copy never began): only backups remain.
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (exists(backups[i]) && !exists(targets[i]))
                ::rename(encoded(backups[i]).constData(), encoded(targets[i]).constData());
            ::unlink(encoded(backups[i]).constData());
        }
    } else {
        rollBack(targets, temporaries, backups, replaces, committed);
    }
    for (const QString& target : std::as_const(targets))
        syncFolder(QFileInfo(target).absolutePath());
}

void ArtifactGroupPublisher::setStepHook(StepHook hook)
{
    groupHook.store(hook);
}

void ArtifactGroupPublisher::publish(const QList<QString>& sources, const QList<QString>& destinations,
                                     const CancellationToken& token)
{
    if (sources.isEmpty() || sources.size() != destinations.size())
        throw PosixError(EINVAL, destinations.value(0));
    QList<QString> targets;
    QSet<QString> seen;
    for (const QString& destination : destinations) {
        const QString standardized = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
        if (seen.contains(standardized))
            throw PosixError(EINVAL, destination);
        seen.insert(standardized);
        targets << standardized;
    }
    token.throwIfCancelled();
    for (const QString& source : sources) {
        struct stat info {};
        if (::lstat(encoded(source).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            throw PosixError(ENOENT, source);
    }
    for (const QString& target : std::as_const(targets))
        existingRegularDestination(target);

    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QList<QString> temporaries;
    QList<QString> backups;
    QList<bool> replaces;
    QSet<QString> folders;
    for (const QString& target : std::as_const(targets)) {
        temporaries << hiddenName(target, uuid, ".group-publishing");
        backups << hiddenName(target, uuid, ".backup");
        replaces << existingRegularDestination(target);
        folders.insert(QFileInfo(target).absolutePath());
    }
    // Settle what killed publications left here before adding to it.
    for (const QString& folder : std::as_const(folders))
        AtomicArtifactWriter::recoverInterrupted(folder);
    QList<bool> backedUp(targets.size(), false);
    QList<bool> committed(targets.size(), false);
    HeldFiles held;

    // The record names the group, so a pass after a crash can undo or finish it.
    const QString recordFolder = QFileInfo(targets[0]).absolutePath();
    makeDirectories(recordFolder);
    const QString record = recordName(recordFolder, uuid);
    {
        QJsonArray destinationArray;
        QJsonArray replacesArray;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            destinationArray.append(targets[i]);
            replacesArray.append(bool(replaces[i]));
        }
        const QByteArray content = QJsonDocument(QJsonObject{{QStringLiteral("uuid"), uuid},
                                                             {QStringLiteral("destinations"), destinationArray},
                                                             {QStringLiteral("replaces"), replacesArray}})
                                       .toJson(QJsonDocument::Compact);
        const int fd = ::open(encoded(record).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw PosixError(errno, record);
        held.add(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size()
            || ::fsync(fd) != 0) {
            const int error = errno ? errno : EIO;
            ::unlink(encoded(record).constData());
            throw PosixError(error, record);
        }
        syncFolder(recordFolder);
    }

    try {
        for (qsizetype i = 0; i < targets.size(); ++i) {
            makeDirectories(QFileInfo(targets[i]).absolutePath());
            held.add(copyNew(sources[i], temporaries[i]));
            syncFolder(QFileInfo(targets[i]).absolutePath());
            reached("copy", int(i));
            token.throwIfCancelled();
        }
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (existingRegularDestination(targets[i])) {
                // The backup is a second link: the destination keeps its old
                // file until the new one replaces it.
                if (::link(encoded(targets[i]).constData(), encoded(backups[i]).constData()) != 0) {
                    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
                        throw PosixError(errno, backups[i]);
                    if (::rename(encoded(targets[i]).constData(), encoded(backups[i]).constData()) != 0)
                        throw PosixError(errno, backups[i]);
                }
                backedUp[i] = true;
            }
            reached("backup", int(i));
            token.throwIfCancelled();
        }
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (::rename(encoded(temporaries[i]).constData(), encoded(targets[i]).constData()) != 0)
                throw PosixError(errno, targets[i]);
            committed[i] = true;
            syncFolder(QFileInfo(targets[i]).absolutePath());
            reached("commit", int(i));
            token.throwIfCancelled();
        }
    } catch (...) {
        rollBack(targets, temporaries, backups, replaces, committed);
        for (const QString& folder : std::as_const(folders))
            syncFolder(folder);
        ::unlink(encoded(record).constData());
        throw;
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (backedUp[i])
            ::unlink(encoded(backups[i]).constData());
    }
    for (const QString& temporary : std::as_const(temporaries))
        ::unlink(encoded(temporary).constData());
    for (const QString& folder : std::as_const(folders))
        syncFolder(folder);
    reached("cleaned", 0);
    ::unlink(encoded(record).constData());
    syncFolder(recordFolder);
}

namespace {

QString joined(const QString& folder, const QString& name)
{
    return QDir::cleanPath(folder) + u'/' + name;
}

// The sample goes into file names as given, except that a "/" (or NUL) could
// lead a file out of its folder.
QString fileSample(QString sampleID)
{
    return sampleID.replace(u'/', u'_').replace(QChar(0), u'_');
}

} // namespace

BAMFASTQPublication BAMFASTQPublication::prepare(const QString& tempDirectory, const QString& outputDirectory,
                                                 const QString& sampleID)
{
    BAMFASTQPublication plan;
    plan.directory = PipelineWorkingDirectory::prepare(tempDirectory, sampleID, QStringLiteral("bam-to-fastq"));
    const QString sample = fileSample(sampleID);
    const QString names[] = {sample + QStringLiteral("_R1.fastq.gz"), sample + QStringLiteral("_R2.fastq.gz"),
                             sample + QStringLiteral("_SE.fastq.gz")};
    plan.r1 = joined(plan.directory, names[0]);
    plan.r2 = joined(plan.directory, names[1]);
    plan.singletons = joined(plan.directory, names[2]);
    for (const QString& name : names)
        plan.destinations << joined(outputDirectory, name);
    return plan;
}

void BAMFASTQPublication::publish(const CancellationToken& token) const
{
    ArtifactGroupPublisher::publish({r1, r2, singletons}, destinations, token);
}

UnmappedReadsPublication UnmappedReadsPublication::prepare(const QString& tempDirectory,
                                                           const QString& outputDirectory, const QString& sampleID)
{
    UnmappedReadsPublication plan;
    plan.directory = PipelineWorkingDirectory::prepare(tempDirectory, sampleID, QStringLiteral("unmapped-reads"));
    const QString sample = fileSample(sampleID);
    const QString bamName = sample + QStringLiteral("_unmapped.bam");
    const QString r1Name = sample + QStringLiteral("_unmapped_R1.fastq.gz");
    const QString r2Name = sample + QStringLiteral("_unmapped_R2.fastq.gz");
    plan.bam = joined(plan.directory, bamName);
    plan.index = plan.bam + QStringLiteral(".bai");
    plan.r1 = joined(plan.directory, r1Name);
    plan.r2 = joined(plan.directory, r2Name);
    plan.destinations = {joined(outputDirectory, bamName), joined(outputDirectory, bamName) + QStringLiteral(".bai"),
                         joined(outputDirectory, r1Name), joined(outputDirectory, r2Name)};
    return plan;
}

void UnmappedReadsPublication::publish(const CancellationToken& token) const
{
    ArtifactGroupPublisher::publish({bam, index, r1, r2}, destinations, token);
}

FastpReportPublication FastpReportPublication::prepare(const QString& tempDirectory, const QString& htmlReport,
                                                       const QString& jsonReport, const QString& sampleID)
{
    FastpReportPublication plan;
    plan.directory = PipelineWorkingDirectory::prepare(tempDirectory, sampleID, QStringLiteral("fastp-report"));
    plan.html = joined(plan.directory, QFileInfo(htmlReport).fileName());
    plan.json = joined(plan.directory, QFileInfo(jsonReport).fileName());
    plan.destinations = {htmlReport, jsonReport};
    return plan;
}

void FastpReportPublication::publish(const CancellationToken& token) const
{
    ArtifactGroupPublisher::publish({html, json}, destinations, token);
}

} // namespace veltor
