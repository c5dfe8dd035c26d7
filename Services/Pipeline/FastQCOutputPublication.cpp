#include "Services/Pipeline/FastQCOutputPublication.h"

#include "Services/Pipeline/FastQCPublicationError.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Runtime/FileError.h"
#include "Platform/PosixError.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool anythingAt(const QString& path)
{
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

void copyToNew(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw PosixError(ENOENT, from);
    const int fd = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Locked while it is written, so another publication's recovery pass leaves it alone.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw PosixError(error, to);
    }
    QFile target;
    if (!target.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw PosixError(EIO, to);
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || target.write(chunk) != chunk.size())
            throw PosixError(EIO, chunk.isEmpty() ? from : to);
    }
    if (!target.flush() || ::fsync(fd) != 0)
        throw PosixError(errno ? errno : EIO, to);
}

} // namespace

FastQCOutputPublication FastQCOutputPublication::prepare(const QList<QString>& inputFiles, const QString& sampleName,
                                                         const QString& outputDirectory)
{
    const QString sample = sampleName.trimmed().isEmpty() ? QStringLiteral("sample") : sampleName.trimmed();
    FastQCOutputPublication plan;
    plan.directory =
        PipelineWorkingDirectory::prepare(VeltorRuntime::temporaryDirectory(), sample, QStringLiteral("fastqc"));
    try {
        // The sample goes into file names; a "/" must not lead them elsewhere.
        QString fileSample = sample;
        fileSample.replace(u'/', u'_');
        for (qsizetype n = 1; n <= inputFiles.size(); ++n) {
            const QString& input = inputFiles[n - 1];
            if (::access(encoded(input).constData(), R_OK) != 0)
                throw PosixError(ENOENT, input);
            const QString base = fileSample + QStringLiteral("_R") + QString::number(n);
            QString linkName = base + QStringLiteral(".fastq");
            const QString extension = QFileInfo(input).suffix().toLower();
            if (extension == QLatin1String("gz") || extension == QLatin1String("bz2"))
                linkName += u'.' + extension;
            const QString link = plan.directory + u'/' + linkName;
            if (::symlink(encoded(QFileInfo(input).absoluteFilePath()).constData(), encoded(link).constData()) != 0)
                throw PosixError(errno, link);
            plan.inputs << link;
            for (const QString& suffix : {QStringLiteral("_fastqc.html"), QStringLiteral("_fastqc.zip")}) {
                const QString destination = QDir::cleanPath(outputDirectory) + u'/' + base + suffix;
                if (anythingAt(destination))
                    throw FastQCPublicationError(FastQCPublicationError::Code::destinationExists,
                                                 QFileInfo(destination).fileName());
                plan.outputs.append({plan.directory + u'/' + base + suffix, destination});
            }
        }
    } catch (...) {
        QDir(plan.directory).removeRecursively();
        throw;
    }
    return plan;
}

void FastQCOutputPublication::publish() const
{
    for (const auto& [source, destination] : outputs) {
        struct stat info {};
        if (::lstat(encoded(source).constData(), &info) != 0) {
            if (errno != ENOENT)
                throw PosixError(errno, source);
            throw FastQCPublicationError(FastQCPublicationError::Code::incompleteResult, QFileInfo(source).fileName());
        }
        if (!S_ISREG(info.st_mode) || info.st_size < 1)
            throw FastQCPublicationError(FastQCPublicationError::Code::incompleteResult, QFileInfo(source).fileName());
        if (anythingAt(destination))
            throw FileError(FileError::Code::fileWriteFileExists, destination);
    }
    QList<QString> published;
    try {
        for (const auto& [source, destination] : outputs) {
            const QString folder = QFileInfo(destination).absolutePath();
            makeDirectories(folder);
            const QString temporary = folder + QStringLiteral("/.fastqc-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".publishing");
            try {
                copyToNew(source, temporary);
                // A move that never replaces: the final name must still be free.
                if (::renameat2(AT_FDCWD, encoded(temporary).constData(), AT_FDCWD, encoded(destination).constData(),
                                RENAME_NOREPLACE)
                    != 0)
                    throw PosixError(errno, destination);
            } catch (...) {
                ::unlink(encoded(temporary).constData());
                throw;
            }
            published << destination;
        }
    } catch (...) {
        for (const QString& destination : std::as_const(published))
            ::unlink(encoded(destination).constData());
        throw;
    }
}

} // namespace veltor
