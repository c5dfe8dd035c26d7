#include "Services/Pipeline/FastQCOutputPublication.h"

#include "Platform/FileQueries.h"
#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Pipeline/ArtifactGroupPublisher.h"
#include "Services/Pipeline/FastQCPublicationError.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

namespace fsc = FileSystemCalls;

bool anythingAt(const QString& path)
{
    return FileQueries::entryInfo(path).has_value();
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
            if (::access(fsc::encodePath(input).constData(), R_OK) != 0)
                throw PosixError(ENOENT, input);
            const QString base = fileSample + QStringLiteral("_R") + QString::number(n);
            QString linkName = base + QStringLiteral(".fastq");
            const QString extension = QFileInfo(input).suffix().toLower();
            if (extension == QLatin1String("gz") || extension == QLatin1String("bz2"))
                linkName += u'.' + extension;
            const QString link = plan.directory + u'/' + linkName;
            const QByteArray target = fsc::encodePath(QFileInfo(input).absoluteFilePath());
            if (::symlink(target.constData(), fsc::encodePath(link).constData()) != 0)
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

void FastQCOutputPublication::publish(const CancellationToken& token) const
{
    QList<QString> sources;
    QList<QString> destinations;
    for (const auto& [source, destination] : outputs) {
        struct stat info {};
        if (::lstat(fsc::encodePath(source).constData(), &info) != 0) {
            if (errno != ENOENT)
                throw PosixError(errno, source);
            throw FastQCPublicationError(FastQCPublicationError::Code::incompleteResult, QFileInfo(source).fileName());
        }
        if (!S_ISREG(info.st_mode) || info.st_size < 1)
            throw FastQCPublicationError(FastQCPublicationError::Code::incompleteResult, QFileInfo(source).fileName());
        if (anythingAt(destination))
            throw FileError(FileError::Code::fileWriteFileExists, destination);
        sources << source;
        destinations << destination;
    }
    if (sources.isEmpty())
        return;
    // One group: killed between its renames, the reports end all absent or all in place.
    ArtifactGroupPublisher::publishNew(sources, destinations, token);
}

} // namespace veltor
