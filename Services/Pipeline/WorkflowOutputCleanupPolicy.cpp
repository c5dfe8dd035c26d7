#include "Services/Pipeline/WorkflowOutputCleanupPolicy.h"

#include "Platform/FileQueries.h"
#include "Platform/PDFDocument.h"
#include "Platform/PosixError.h"
#include "Services/Core/Logging.h"
#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/WorkflowOutputCleanupError.h"
#include "Services/Reports/ReportManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::WorkflowOutputCleanupPolicy {
namespace {

VELTOR_LOGGING_CATEGORY(lcCleanup, "WorkflowOutputCleanupPolicy")

using Code = WorkflowOutputCleanupError::Code;

constexpr qint64 reportManifestLimit = 16777216;

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString parentOf(const QString& path)
{
    return QFileInfo(standardized(path)).absolutePath();
}

std::optional<struct stat> linkStatus(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

bool isSymbolicLink(const QString& path)
{
    const auto info = linkStatus(path);
    return info && S_ISLNK(info->st_mode);
}

bool isPlainFile(const QString& path)
{
    const auto info = linkStatus(path);
    return info && S_ISREG(info->st_mode);
}

bool isContained(const QString& candidate, const QString& root)
{
    const QString path = standardized(candidate);
    const QString base = standardized(root);
    return path == base || path.startsWith(base == QLatin1String("/") ? base : base + u'/');
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit)
{
    FileQueries::FileContent content = FileQueries::readWholeFile(path, limit);
    if (content.error != 0)
        return std::nullopt;
    return std::move(content.bytes);
}

// The entry's file is what the manifest recorded: at least one of size and
// digest is recorded, and every recorded one matches.
bool unchangedSince(const ManifestArtifact& entry, const QString& path)
{
    if (!isPlainFile(path) || (!entry.byteSize && !entry.sha256))
        return false;
    if (entry.byteSize && ManifestArtifact::fileSizeIfFileExists(path) != entry.byteSize)
        return false;
    if (entry.sha256 && ManifestArtifact::sha256IfFileExists(path) != entry.sha256)
        return false;
    return true;
}

std::optional<PipelineRunManifest> readAuthorizedRunManifest(const QString& path, const QString& root,
                                                             const QString& currentRunID)
{
    if (currentRunID.isEmpty() || !isContained(path, root) || !isPlainFile(path))
        return std::nullopt;
    const std::optional<QByteArray> content = readSmallFile(path, reportManifestLimit * 4);
    if (!content)
        return std::nullopt;
    try {
        PipelineRunManifest manifest = PipelineRunManifest::decode(*content);
        if (manifest.runId != currentRunID || manifest.status != PipelineRunStatus::succeeded || !manifest.finishedAt)
            return std::nullopt;
        return manifest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ReportManifest> readAuthorizedReportManifest(const QString& path, const QString& pdf,
                                                           const QString& currentRunID)
{
    if (!isPlainFile(path))
        return std::nullopt;
    const std::optional<QByteArray> content = readSmallFile(path, reportManifestLimit);
    if (!content)
        return std::nullopt;
    ReportManifest manifest;
    try {
        manifest = ReportManifest::decode(*content);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (manifest.reportId.isEmpty() || manifest.sampleId.isEmpty() || manifest.pipelineRunId != currentRunID)
        return std::nullopt;
    const auto entry = std::find_if(manifest.reportFiles.begin(), manifest.reportFiles.end(),
                                    [](const ManifestArtifact& file) { return file.kind == QLatin1String("pdf"); });
    if (entry == manifest.reportFiles.end() || !entry->sha256 || entry->sha256->size() != 64)
        return std::nullopt;
    const std::optional<QString> digest = ManifestArtifact::sha256IfFileExists(pdf);
    if (!digest || *digest != *entry->sha256)
        return std::nullopt;
    if (entry->byteSize != ManifestArtifact::fileSizeIfFileExists(pdf))
        return std::nullopt;
    return manifest;
}

// Names of a folder's entries in listing order, hidden ones included.
QStringList listing(const QString& folder)
{
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        throw PosixError(errno, folder);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
        errno = 0;
    }
    const int error = errno;
    ::closedir(directory);
    if (error)
        throw PosixError(error, folder);
    return names;
}

void removeEntry(const QString& path)
{
    const auto info = linkStatus(path);
    if (info && S_ISDIR(info->st_mode)) {
        if (!QDir(path).removeRecursively())
            throw PosixError(EIO, path);
        return;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw PosixError(errno, path);
}

} // namespace

bool isSuccessfulPDF(const QString& path)
{
    if (QFileInfo(path).suffix().toLower() != QLatin1String("pdf"))
        return false;
    if (!isPlainFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(4) != "%PDF")
        return false;
    file.close();
    const std::optional<qsizetype> pages = PDFDocument::pageCount(path);
    return pages && *pages > 0;
}

QList<QString> alignmentOutputs(const QString& outputDirectory, const QString& sampleID)
{
    const QString bam = QDir::cleanPath(outputDirectory) + u'/' + sampleID + QStringLiteral(".markdup.bam");
    return {bam, bam + QStringLiteral(".bai"), bam + QStringLiteral(".csi")};
}

QList<QString> clean(const QString& outputDirectory, const QString& currentRunID, const QString& currentRunManifest,
                     const QList<QString>& preserving, const QString& homeDirectory)
{
    const QString root = standardized(outputDirectory);
    if (root == QLatin1String("/") || root == standardized(homeDirectory) || isSymbolicLink(root))
        throw WorkflowOutputCleanupError(Code::unsafeOutputDirectory);

    QSet<QString> preserved;
    for (const QString& path : preserving) {
        const QString candidate = standardized(path);
        if (parentOf(candidate) != root || isSymbolicLink(candidate))
            throw WorkflowOutputCleanupError(Code::unsafeOutputDirectory);
        if (linkStatus(candidate) && !isPlainFile(candidate))
            throw WorkflowOutputCleanupError(Code::unsafeOutputDirectory);
        preserved.insert(candidate);
    }

    const QString retained = root + u'/' + QLatin1String(retainedDirectoryName);
    const auto retainedInfo = linkStatus(retained);
    if (retainedInfo && S_ISLNK(retainedInfo->st_mode))
        throw WorkflowOutputCleanupError(Code::unsafeOutputDirectory);
    if (!retainedInfo || !S_ISDIR(retainedInfo->st_mode))
        throw WorkflowOutputCleanupError(Code::retainedDirectoryMissing);

    const std::optional<PipelineRunManifest> runManifest =
        readAuthorizedRunManifest(currentRunManifest, root, currentRunID);
    if (!runManifest)
        throw WorkflowOutputCleanupError(Code::currentRunManifestInvalid);

    // The companions each validated report's manifest authorises, by name.
    const QStringList reportEntries = listing(retained);
    QHash<QString, std::optional<ManifestArtifact>> companions; // none: the report manifest itself
    bool anyValidated = false;
    for (const QString& name : reportEntries) {
        const QString pdf = retained + u'/' + name;
        if (!isSuccessfulPDF(pdf))
            continue;
        const QString base = QFileInfo(name).completeBaseName();
        const QString manifestName = base + QStringLiteral(".report-manifest.json");
        if (!reportEntries.contains(manifestName))
            continue;
        const std::optional<ReportManifest> manifest =
            readAuthorizedReportManifest(retained + u'/' + manifestName, pdf, currentRunID);
        if (!manifest)
            continue;
        anyValidated = true;
        companions.insert(manifestName, std::nullopt);
        for (const QString& companion : {name + QStringLiteral("-pages"), base + QStringLiteral(".report.json")}) {
            const QString path = retained + u'/' + companion;
            for (const ManifestArtifact& file : manifest->reportFiles)
                if (standardized(file.path) == path)
                    companions.insert(companion, file);
        }
    }
    if (!anyValidated)
        throw WorkflowOutputCleanupError(Code::successfulPDFMissing);

    QList<QString> removed;
    for (const QString& name : reportEntries) {
        if (!companions.contains(name))
            continue;
        const QString path = retained + u'/' + name;
        const std::optional<ManifestArtifact>& entry = companions.value(name);
        const auto info = linkStatus(path);
        const bool pageFolder = entry && info && S_ISDIR(info->st_mode);
        if (!entry || pageFolder || unchangedSince(*entry, path)) {
            removeEntry(path);
            removed << path;
        } else {
            qCInfo(lcCleanup) << "kept a report companion that changed since its manifest" << path;
        }
    }

    QHash<QString, ManifestArtifact> outputs;
    for (const ManifestArtifact& output : runManifest->outputs)
        outputs.insert(standardized(output.path), output);
    for (const QString& name : listing(root)) {
        if (name == QLatin1String(retainedDirectoryName))
            continue;
        const QString path = root + u'/' + name;
        if (preserved.contains(path))
            continue;
        if (parentOf(path) != root)
            throw WorkflowOutputCleanupError(Code::unsafeOutputDirectory);
        const auto output = outputs.constFind(path);
        if (output == outputs.constEnd() || !unchangedSince(*output, path)) {
            qCInfo(lcCleanup) << "kept an entry the run manifest does not authorise" << path;
            continue;
        }
        removeEntry(path);
        removed << path;
    }
    return removed;
}

} // namespace veltor::WorkflowOutputCleanupPolicy
