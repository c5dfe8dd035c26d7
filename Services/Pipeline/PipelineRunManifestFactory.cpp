#include "Services/Pipeline/PipelineRunManifestFactory.h"

#include "Models/WorkflowPreset.h"
#include "Platform/FileQueries.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Core/FileDigest.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "Services/Pipeline/PipelineWorkflowStateDirectory.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace {

// A run-bound copy larger than this is not read.
constexpr qint64 exactManifestLimit = 16 * 1024 * 1024;

QString safeComponent(const QString& sampleId)
{
    QString sample = sampleId;
    sample.replace(u'/', u'_').replace(QChar(0), u'_');
    return sample;
}

QString inFolder(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    QString base = folder;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (base != QLatin1String("/"))
        base += u'/';
    return base + name;
}

// The whole content of the regular file at `path`, opened without following a
// link, when it is at most `limit` bytes.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit)
{
    FileQueries::FileContent content = FileQueries::readWholeFile(path, limit, FileQueries::LinkPolicy::refuse);
    if (content.error != 0)
        return std::nullopt;
    return std::move(content.bytes);
}

// The manifest at `path` when it is a regular file within the size limit that
// belongs to exactly this run and sample.
std::optional<PipelineRunManifest> exactManifest(const QString& path, const QString& sampleId, const QString& runId)
{
    const std::optional<QByteArray> content = readRegularFile(path, exactManifestLimit);
    if (!content)
        return std::nullopt;
    try {
        PipelineRunManifest manifest = PipelineRunManifest::decode(*content);
        if (manifest.runId != runId || manifest.sampleId != sampleId)
            return std::nullopt;
        return manifest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

QString PipelineRunManifestFactory::manifestURL(const QString& outputDirectory, const QString& sampleId)
{
    return inFolder(outputDirectory, PipelineRunManifest::fileName(sampleId));
}

QString PipelineRunManifestFactory::runBoundManifestURL(const QString& outputDirectory, const QString& sampleId,
                                                        const QString& runId)
{
    return inFolder(outputDirectory,
                    safeComponent(sampleId) + QStringLiteral("_pipeline-run-") + FileDigest::sha256Hex(runId.toUtf8())
                        + QStringLiteral(".json"));
}

QString PipelineRunManifestFactory::checkpointURL(const QString& folder, const QString& sampleId)
{
    return inFolder(folder, safeComponent(sampleId) + QLatin1String(PipelineWorkflowStateDirectory::checkpointSuffix));
}

QString PipelineRunManifestFactory::journalURL(const QString& folder, const QString& sampleId, const QUuid& runId)
{
    return inFolder(
        folder, safeComponent(sampleId) + u'_' + json::uuidText(runId) + QStringLiteral("_pipeline-run-journal.json"));
}

std::optional<PipelineRunManifest> PipelineRunManifestFactory::manifest(const QString& outputDirectory,
                                                                        const QString& sampleId, const QString& runId)
{
    const QString runBound = runBoundManifestURL(outputDirectory, sampleId, runId);
    const QByteArray native = QFile::encodeName(runBound);
    struct stat info {};
    const bool isLink = ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode);
    const bool exists = ::stat(native.constData(), &info) == 0;
    // Once anything stands at the run-bound path, the alias is not consulted:
    // a link planted there must not redirect the reader to another document.
    if (exists || isLink)
        return exactManifest(runBound, sampleId, runId);
    return exactManifest(manifestURL(outputDirectory, sampleId), sampleId, runId);
}

std::optional<QString> PipelineRunManifestFactory::existingRunId(const QString& outputDirectory,
                                                                 const QString& sampleId)
{
    if (const std::optional<PipelineRunManifest> alias =
            PipelineRunManifestWriter::read(manifestURL(outputDirectory, sampleId)))
        return alias->runId;
    return std::nullopt;
}

PipelineRunManifest PipelineRunManifestFactory::workflowManifest(
    const WorkflowPreset& preset, PipelineRunStatus status, const QString& sampleId, const QDateTime& startedAt,
    const QString& outputDirectory, const ToolPaths& toolPaths, const std::optional<QString>& referenceRoot,
    const QMap<QString, QString>& parameters, const std::optional<QMap<QString, QString>>& toolVersions,
    const std::optional<QString>& bamURL, const std::optional<QString>& fastqR1URL,
    const std::optional<QString>& fastqR2URL, const QUuid& runId, const std::optional<QDateTime>& finishedAt,
    const QList<PipelineFileFingerprint>& inputFingerprints, const QList<ManifestArtifact>& validatedOutputs,
    const std::optional<QList<ManifestToolVersion>>& frozenTools,
    const std::optional<QList<ManifestReferenceVersion>>& frozenReferences)
{
    Q_UNUSED(toolPaths)
    Q_UNUSED(referenceRoot)
    Q_UNUSED(toolVersions)

    QList<WorkflowPipelineStepDefinition> enabledSteps;
    QStringList enabledTypes;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps) {
        if (!step.isEnabled)
            continue;
        enabledSteps << step;
        enabledTypes << toRaw(step.type);
    }

    PipelineRunManifest manifest;
    manifest.runId = json::uuidText(runId);
    manifest.pipelineId = pipelineIDs(enabledSteps).join(u'+');
    manifest.sampleId = sampleId;
    manifest.startedAt = startedAt;
    manifest.status = status;
    manifest.inputs = workflowInputs(sampleId, outputDirectory, bamURL, fastqR1URL, fastqR2URL, inputFingerprints);
    manifest.outputs = validatedOutputs;
    manifest.tools = uniqueTools(frozenTools.value_or(QList<ManifestToolVersion>{}));
    manifest.references = uniqueReferences(frozenReferences.value_or(QList<ManifestReferenceVersion>{}));
    manifest.parameters = parameters;
    manifest.parameters.insert(QStringLiteral("presetId"), json::uuidText(preset.id));
    manifest.parameters.insert(QStringLiteral("enabledSteps"), enabledTypes.join(u','));
    manifest.schemaVersion = PipelineRunManifest::currentSchemaVersion();
    manifest.finishedAt = finishedAt;
    return manifest;
}

QString PipelineRunManifestFactory::pipelineID(PipelineStepType type)
{
    using T = PipelineStepType;
    switch (type) {
    case T::alignFASTQ: return QStringLiteral("fastq-to-bam");
    case T::bamToCRAM: return QStringLiteral("bam-to-cram");
    case T::cramToBAM: return QStringLiteral("cram-to-bam");
    case T::vcfLiftover: return QStringLiteral("vcf-liftover");
    case T::callVariants: return QStringLiteral("vcf-calling");
    case T::qcCheck: return QStringLiteral("qc");
    case T::mtHaplogroup:
    case T::extractMTFASTA:
    case T::extractMTBAM:
    case T::extractMTVCF:
    case T::extractMT: return QStringLiteral("mt-analysis");
    case T::extractY: return QStringLiteral("y-analysis");
    case T::ebvVCF: return QStringLiteral("ebv-vcf");
    case T::polygenicScores:
    case T::polygenicScoresReport: return QStringLiteral("polygenic-scores");
    case T::hlaTyping:
    case T::t1kHLATyping:
    case T::hlaReport: return QStringLiteral("hla-typing");
    case T::aldyPGx:
    case T::pharmacogeneticsReport: return QStringLiteral("pgx-report");
    case T::expansionHunter: return QStringLiteral("repeat-expansionhunter");
    case T::kirT1KAnalysis: return QStringLiteral("kir-t1k");
    case T::kildaAnalysis: return QStringLiteral("lpa-kilda");
    case T::telomereContent: return QStringLiteral("telomere-content");
    case T::secondaryFindings: return QStringLiteral("acmg-secondary-findings");
    case T::vcfAnnotate: return QStringLiteral("vcf-annotate");
    case T::vcfFilter: return QStringLiteral("vcf-filter");
    case T::vcfVarQC: return QStringLiteral("vcf-varqc");
    case T::extractMicroarray: return QStringLiteral("microarray-export");
    case T::unmappedReads: return QStringLiteral("unmapped-reads");
    case T::medicalReport: return QStringLiteral("medical-genomics-report");
    case T::diseaseAssociationReport: return QStringLiteral("disease-association-report");
    case T::technicalAuditReport: return QStringLiteral("technical-audit-report");
    }
    return {};
}

QStringList PipelineRunManifestFactory::pipelineIDs(const QList<WorkflowPipelineStepDefinition>& enabledSteps)
{
    QStringList ids;
    for (const WorkflowPipelineStepDefinition& step : enabledSteps) {
        const QString id = pipelineID(step.type);
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    if (ids.isEmpty())
        ids << QStringLiteral("workflow");
    return ids;
}

QList<ManifestArtifact> PipelineRunManifestFactory::workflowInputs(const QString& sampleId,
                                                                   const QString& outputDirectory,
                                                                   const std::optional<QString>& bamURL,
                                                                   const std::optional<QString>& fastqR1URL,
                                                                   const std::optional<QString>& fastqR2URL,
                                                                   const QList<PipelineFileFingerprint>& fingerprints)
{
    // Of two fingerprints under one path the later serves.
    QHash<QString, PipelineFileFingerprint> byPath;
    for (const PipelineFileFingerprint& fingerprint : fingerprints)
        byPath.insert(PipelineFileFingerprint::standardizedPath(fingerprint.path), fingerprint);
    const auto lookup = [&byPath](const QString& path) -> std::optional<PipelineFileFingerprint> {
        const auto found = byPath.constFind(PipelineFileFingerprint::standardizedPath(path));
        if (found == byPath.constEnd())
            return std::nullopt;
        return *found;
    };

    QList<ManifestArtifact> inputs;
    if (bamURL)
        inputs << inputArtifact(QStringLiteral("bam"), QStringLiteral("bam"), *bamURL, lookup(*bamURL));
    if (fastqR1URL)
        inputs << inputArtifact(QStringLiteral("fastqR1"), QStringLiteral("fastq"), *fastqR1URL, lookup(*fastqR1URL));
    if (fastqR2URL)
        inputs << inputArtifact(QStringLiteral("fastqR2"), QStringLiteral("fastq"), *fastqR2URL, lookup(*fastqR2URL));
    if (inputs.isEmpty())
        inputs << inputArtifact(QStringLiteral("sample"), QStringLiteral("sample"), inFolder(outputDirectory, sampleId),
                                std::nullopt);
    return inputs;
}

ManifestArtifact PipelineRunManifestFactory::inputArtifact(const QString& id, const QString& kind, const QString& url,
                                                           const std::optional<PipelineFileFingerprint>& fingerprint)
{
    ManifestArtifact artifact;
    artifact.id = id;
    artifact.kind = kind;
    artifact.path = url;
    if (fingerprint) {
        artifact.sha256 = fingerprint->sha256;
        artifact.byteSize = fingerprint->size;
    }
    return artifact;
}

QList<ManifestToolVersion> PipelineRunManifestFactory::uniqueTools(const QList<ManifestToolVersion>& tools)
{
    QSet<QString> seen;
    QList<ManifestToolVersion> unique;
    for (const ManifestToolVersion& tool : tools)
        if (!seen.contains(tool.id)) {
            seen.insert(tool.id);
            unique << tool;
        }
    return unique;
}

QList<ManifestReferenceVersion>
PipelineRunManifestFactory::uniqueReferences(const QList<ManifestReferenceVersion>& references)
{
    QSet<QString> seen;
    QList<ManifestReferenceVersion> unique;
    for (const ManifestReferenceVersion& reference : references)
        if (!seen.contains(reference.id)) {
            seen.insert(reference.id);
            unique << reference;
        }
    return unique;
}

} // namespace veltor
