#include "Services/Pipeline/PipelineRunArtifactCollector.h"

#include "Platform/FileQueries.h"
#include "Services/Pipeline/ArtifactValidator.h"
#include "Services/Pipeline/BGZFValidator.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace veltor {
namespace {

bool isContained(const QString& path, const QString& root)
{
    const QString file = FileQueries::standardized(path);
    const QString folder = FileQueries::standardized(root);
    if (file == folder)
        return true;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return file.startsWith(prefix);
}

void walk(const QString& folder, const QString& root, PipelineRunOutputSnapshot& snapshot)
{
    const std::optional<QStringList> names = FileQueries::directoryEntries(folder, /*includeHidden=*/false);
    if (!names)
        return;
    for (const QString& name : *names) {
        const QString path = FileQueries::appending(folder, name);
        if (!isContained(path, root))
            continue;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            walk(path, root, snapshot);
        } else if (S_ISREG(info.st_mode)) {
            PipelineRunOutputFileStamp stamp;
            stamp.size = info.st_size > 0 ? quint64(info.st_size) : 0;
            stamp.modificationTime = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
            snapshot.filesByPath.insert(FileQueries::standardized(path), stamp);
        }
        // Symbolic links are neither recorded nor followed.
    }
}

PipelineRunOutputSnapshot snapshot(const QString& outputDirectory)
{
    const QString root = FileQueries::standardized(outputDirectory);
    struct stat info {};
    if (root.isEmpty() || ::stat(QFile::encodeName(root).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return PipelineRunOutputSnapshot::empty();
    PipelineRunOutputSnapshot result;
    walk(root, root, result);
    return result;
}

QString manifestKind(PipelineArtifactKind kind, const QString& path)
{
    if (kind != PipelineArtifactKind::unknown)
        return toRaw(kind);
    const QString name = FileQueries::lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    return extension.isEmpty() ? QStringLiteral("file") : extension;
}

QString manifestID(PipelineStepType type, qsizetype index)
{
    return index == 0 ? toRaw(type) : toRaw(type) + QLatin1Char('.') + QString::number(index);
}

QString discoveredManifestID(const QString& path, const QString& root)
{
    const QString file = FileQueries::standardized(path);
    const QString folder = FileQueries::standardized(root);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString relative = file.startsWith(prefix) ? file.mid(prefix.size()) : FileQueries::lastComponent(file);
    return QStringLiteral("output.") + QString(relative).replace(QLatin1Char('/'), QLatin1Char('.'));
}

bool shouldIgnore(const QString& path, const QString& root)
{
    if (!isContained(path, root))
        return true;
    const QString name = FileQueries::lastComponent(path).toLower();
    if (name.endsWith(QLatin1String(".partial")) || name.endsWith(QLatin1String(".tmp"))
        || name.endsWith(QLatin1String(".veltor-artifact.json")))
        return true;
    const QStringList components = path.split(QLatin1Char('/'));
    return components.contains(QStringLiteral(".nextflow")) || components.contains(QStringLiteral(".git"));
}

struct Collected {
    QList<ManifestArtifact> entries;
    QSet<QString> seenPaths;
};

void append(const PipelineArtifact& artifact, const QString& id, Collected& collected, const CancellationToken& token)
{
    const QString key = FileQueries::standardized(artifact.path);
    if (collected.seenPaths.contains(key))
        return;
    collected.seenPaths.insert(key);
    collected.entries.append(
        ManifestArtifact::file(id, manifestKind(artifact.kind, artifact.path), artifact.path, token));
}

void appendValidated(const PipelineArtifact& artifact, const QString& id, bool requireIndex,
                     const ArtifactValidator& validator, Collected& collected, const CancellationToken& token)
{
    token.throwIfCancelled();
    const PipelineArtifactValidationResult result = validator.validate(artifact, requireIndex);
    if (!result.isValid())
        return;
    if ((artifact.kind == PipelineArtifactKind::bam || artifact.kind == PipelineArtifactKind::vcfGZ)
        && !BGZFValidator::isComplete(artifact.path, token)) {
        token.throwIfCancelled(); // a cancelled walk says "no" without meaning it
        return;
    }
    append(artifact, id, collected, token);
    if (!requireIndex)
        return;
    for (const PipelineArtifact& index : result.requiredArtifacts) {
        if (validator.validate(index, false).isValid()) {
            append(index, id + QStringLiteral(".index"), collected, token);
            return;
        }
    }
}

} // namespace

PipelineRunOutputSnapshot PipelineRunArtifactCollector::captureBaseline(const QString& outputDirectory)
{
    return snapshot(outputDirectory);
}

QList<ManifestArtifact> PipelineRunArtifactCollector::collect(const QList<PipelineStepType>& stepTypes,
                                                              const PipelineResumeContext& context,
                                                              const PipelineRunOutputSnapshot& baseline,
                                                              const QStringList& excluding,
                                                              const CancellationToken& token)
{
    const ArtifactValidator& validator = ArtifactValidator::live();
    Collected collected;

    // Expected outputs count whether or not they changed: a step taken from
    // the step cache still contributes its outputs.
    for (const PipelineStepType type : stepTypes) {
        const std::optional<PipelineResumeDescriptors::OutputSpec> spec =
            PipelineResumeDescriptors::outputSpec(type, context);
        if (!spec)
            continue;
        for (qsizetype index = 0; index < spec->outputs.size(); ++index)
            appendValidated(spec->outputs[index], manifestID(type, index), spec->requiresIndexes, validator, collected,
                            token);
    }

    QSet<QString> excluded;
    for (const QString& path : excluding)
        excluded.insert(FileQueries::standardized(path));

    const QString root = context.outputDirectory;
    const PipelineRunOutputSnapshot now = snapshot(root);
    QStringList changed;
    for (auto it = now.filesByPath.cbegin(); it != now.filesByPath.cend(); ++it) {
        const auto before = baseline.filesByPath.constFind(it.key());
        if (before == baseline.filesByPath.cend() || *before != it.value())
            changed.append(it.key());
    }
    std::sort(changed.begin(), changed.end());
    for (const QString& path : changed) {
        if (excluded.contains(FileQueries::standardized(path)) || shouldIgnore(path, root))
            continue;
        appendValidated({PipelineArtifactRegistry::artifactKind(path), path}, discoveredManifestID(path, root), false,
                        validator, collected, token);
    }

    std::sort(collected.entries.begin(), collected.entries.end(),
              [](const ManifestArtifact& a, const ManifestArtifact& b) {
                  return a.path != b.path ? a.path < b.path : a.id < b.id;
              });
    return collected.entries;
}

} // namespace veltor
