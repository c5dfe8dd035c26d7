#include "Services/Pipeline/ArtifactFreshnessEvaluator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

namespace veltor::ArtifactFreshnessEvaluator {
namespace {

QUrl fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Standardised with its symbolic links resolved as far as they exist.
QString resolved(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(QFileInfo(absolute).absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? absolute : folder + u'/' + QFileInfo(absolute).fileName();
}

bool existsWithoutFollowing(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool sourceMetadataChanged(const ArtifactReuse::ArtifactProvenance& provenance, const QString& source)
{
    if (provenance.sourceFileSize) {
        const std::optional<qint64> size = ArtifactReuse::fileSize(fileURL(source));
        if (size && *size != *provenance.sourceFileSize)
            return true;
    }
    if (provenance.sourceModificationDate) {
        const std::optional<QDateTime> date = ArtifactReuse::modificationDate(fileURL(source));
        if (date && std::abs(date->msecsTo(*provenance.sourceModificationDate)) > modificationToleranceMilliseconds)
            return true;
    }
    return false;
}

} // namespace

Freshness evaluate(const ArtifactReuse::ArtifactProvenance& provenance, const QString& artifactPath,
                   std::optional<ArtifactReuse::Kind> expectedKind, const std::optional<QString>& expectedSampleID,
                   const std::optional<QString>& expectedSourcePath)
{
    if (expectedKind && provenance.artifactKind != *expectedKind)
        return Freshness::foreign;
    if (expectedSampleID && !expectedSampleID->isEmpty() && provenance.sampleName != *expectedSampleID)
        return Freshness::foreign;
    if (expectedSourcePath && resolved(*expectedSourcePath) != resolved(provenance.sourcePath))
        return Freshness::foreign;

    const QString source = expectedSourcePath ? *expectedSourcePath : provenance.sourcePath;
    if (!source.isEmpty()) {
        if (sourceMetadataChanged(provenance, source))
            return Freshness::stale;
        const std::optional<QDateTime> artifactDate = ArtifactReuse::modificationDate(fileURL(artifactPath));
        const std::optional<QDateTime> sourceDate = ArtifactReuse::modificationDate(fileURL(source));
        if (artifactDate && sourceDate && *artifactDate < *sourceDate)
            return Freshness::stale;
    }
    if (QFileInfo(artifactPath).fileName().toLower().endsWith(QLatin1String(".vcf.gz"))
        && !existsWithoutFollowing(artifactPath + QStringLiteral(".tbi")))
        return Freshness::stale;
    return Freshness::current;
}

Freshness evaluate(const QString& artifactPath, std::optional<ArtifactReuse::Kind> expectedKind,
                   const std::optional<QString>& expectedSampleID, const std::optional<QString>& expectedSourcePath)
{
    const QString sidecar = ArtifactReuse::ArtifactProvenance::sidecarURL(fileURL(artifactPath)).toLocalFile();
    if (!QFileInfo::exists(sidecar))
        return Freshness::missingSidecar;
    const std::optional<ArtifactReuse::ArtifactProvenance> provenance =
        ArtifactReuse::ArtifactProvenance::read(fileURL(artifactPath));
    if (!provenance)
        return Freshness::unknown;
    return evaluate(*provenance, artifactPath, expectedKind, expectedSampleID, expectedSourcePath);
}

Freshness evaluateForWorkspace(const QString& artifactPath, std::optional<ArtifactReuse::Kind> expectedKind,
                               const QString& workspaceSampleID, const QString& sourcePath)
{
    const QString sample = workspaceSampleID.trimmed();
    return evaluate(artifactPath, expectedKind, sample.isEmpty() ? std::nullopt : std::optional(sample),
                    sourcePath.isEmpty() ? std::nullopt : std::optional(sourcePath));
}

} // namespace veltor::ArtifactFreshnessEvaluator
