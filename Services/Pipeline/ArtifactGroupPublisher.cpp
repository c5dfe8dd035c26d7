#include "Services/Pipeline/ArtifactGroupPublisher.h"

#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

void copyNew(const QString& from, const QString& to)
{
    const int source = ::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        throw PosixError(errno, from);
    struct stat info {};
    ::fstat(source, &info);
    const int target = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              info.st_mode & 0777);
    if (target < 0) {
        const int error = errno;
        ::close(source);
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
    if (::close(target) != 0 && !error)
        error = errno;
    if (error)
        throw PosixError(error, to);
}

QString hiddenName(const QString& destination, const QString& uuid, const char* suffix)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' + uuid + QLatin1String(suffix);
}

} // namespace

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
    for (const QString& target : std::as_const(targets)) {
        temporaries << hiddenName(target, uuid, ".publishing");
        backups << hiddenName(target, uuid, ".backup");
    }
    QList<bool> backedUp(targets.size(), false);
    QList<bool> committed(targets.size(), false);
    QList<bool> copied(targets.size(), false);

    try {
        for (qsizetype i = 0; i < targets.size(); ++i) {
            makeDirectories(QFileInfo(targets[i]).absolutePath());
            copied[i] = true; // a failed copy may have left a partial temporary
            copyNew(sources[i], temporaries[i]);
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
            reached("commit", int(i));
            token.throwIfCancelled();
        }
    } catch (...) {
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (committed[i] && !backedUp[i])
                ::unlink(encoded(targets[i]).constData());
        }
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (backedUp[i] && exists(backups[i])) {
                ::rename(encoded(backups[i]).constData(), encoded(targets[i]).constData());
                ::unlink(encoded(backups[i]).constData());
            }
        }
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (copied[i])
                ::unlink(encoded(temporaries[i]).constData());
        }
        throw;
    }
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (backedUp[i])
            ::unlink(encoded(backups[i]).constData());
    }
    for (const QString& temporary : std::as_const(temporaries))
        ::unlink(encoded(temporary).constData());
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
