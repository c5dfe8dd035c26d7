#include "Services/PipelineStatus/PipelineResourceAvailability.h"

#include "Services/Alignment/BAMReferenceAutoSelection.h"
#include "Services/Tools/ToolFinder.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace veltor {
namespace {

QString inFolder(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

std::optional<QString> localPath(const std::optional<QUrl>& url)
{
    if (!url || !url->isLocalFile())
        return std::nullopt;
    return url->toLocalFile();
}

// A non-empty regular file that is not itself a link.
bool isUnlinkedNonEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return !info.isSymLink() && info.isFile() && info.size() > 0;
}

QList<PipelineStepType> enabledTypes(const WorkflowPreset& preset)
{
    QList<PipelineStepType> types;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        if (step.isEnabled)
            types.append(step.type);
    return types;
}

} // namespace

bool PipelineResourceAvailability::isRegularNonEmptyFile(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return false;
    const QFileInfo info(*path);
    return info.exists() && !info.isDir() && info.size() > 0;
}

bool PipelineResourceAvailability::isAssemblyInstalled(const PipelineReferenceAssembly& assembly,
                                                       const std::optional<QString>& libraryPath)
{
    if (!libraryPath)
        return false;
    QString fasta = assembly.localFilename.value_or(QString());
    if (fasta.isEmpty()) {
        fasta = QUrl(assembly.url).fileName();
        if (fasta.endsWith(QStringLiteral(".gz")))
            fasta.chop(3);
    }
    if (fasta.isEmpty())
        return false;
    const QString path = inFolder(*libraryPath, fasta);
    return isUnlinkedNonEmptyFile(path) && isUnlinkedNonEmptyFile(path + QStringLiteral(".fai"));
}

QStringList PipelineResourceAvailability::referenceCandidates(VeltorBuild build)
{
    switch (build) {
    case VeltorBuild::hg38:
        return {"hg38.fa", "hg38.fa.gz", "hs38.fa", "hs38.fa.gz", "hs38d1.fa", "hs38d1.fa.gz", "GRCh38.fa", "GRCh38.fa.gz"};
    case VeltorBuild::hg19: return {"hg19.fa", "hg19.fa.gz", "GRCh37.fa", "GRCh37.fa.gz"};
    case VeltorBuild::hs37d5: return {"hs37d5.fa", "hs37d5.fa.gz"};
    case VeltorBuild::unknown: break;
    }
    return {};
}

std::optional<QString> PipelineResourceAvailability::resolvedReferenceForBuild(const PipelineResourceState& state,
                                                                               std::optional<VeltorBuild> build,
                                                                               bool useLoadedBAM)
{
    if (!build)
        return std::nullopt;
    const bool loadedOfBuild = useLoadedBAM && state.alignment && state.alignment->build == *build;
    if (loadedOfBuild) {
        const std::optional<QString> own = localPath(state.alignment->referenceFile);
        if (isRegularNonEmptyFile(own))
            return own;
    }
    if (!state.referenceLibraryPath)
        return std::nullopt;
    if (loadedOfBuild) {
        // The file's own contigs decide; when they match nothing the names are not tried.
        return BAMReferenceAutoSelection::select(*state.alignment, *state.referenceLibraryPath,
                                                 BAMReferenceAutoSelection::isNonEmptyRegularFile);
    }
    for (const QString& name : referenceCandidates(*build)) {
        const QString path = inFolder(*state.referenceLibraryPath, name);
        if (isRegularNonEmptyFile(path))
            return path;
    }
    return std::nullopt;
}

std::optional<PipelineReferenceAssembly> PipelineResourceAvailability::referenceAssembly(
    const PipelineResourceState& state, const QString& key)
{
    for (const PipelineReferenceAssembly& assembly : state.assemblies) {
        if (key == assembly.name || assembly.localFilename.value_or(QString()).startsWith(key) ||
            assembly.name.contains(key))
            return assembly;
    }
    return std::nullopt;
}

std::optional<PipelineReferenceAssembly> PipelineResourceAvailability::producedAlignmentAssembly(
    const PipelineResourceState& state, const WorkflowPreset& preset, bool hasFASTQ, PipelineStepType consumer)
{
    if (!hasFASTQ || !preset.referenceVeltor)
        return std::nullopt;
    const QList<PipelineStepType> types = enabledTypes(preset);
    const qsizetype alignment = types.indexOf(PipelineStepType::alignFASTQ);
    const qsizetype consuming = types.indexOf(consumer);
    if (alignment < 0 || consuming < 0 || alignment > consuming)
        return std::nullopt;
    return referenceAssembly(state, *preset.referenceVeltor);
}

std::optional<QString> PipelineResourceAvailability::expansionHunterReference(
    const BAMFile& alignment, const std::optional<QString>& referenceLibraryPath)
{
    const std::optional<QString> own = localPath(alignment.referenceFile);
    if (isRegularNonEmptyFile(own))
        return own;
    if (!referenceLibraryPath)
        return std::nullopt;
    for (const QString& name : referenceCandidates(alignment.build)) {
        const QString path = inFolder(*referenceLibraryPath, name);
        if (isRegularNonEmptyFile(path))
            return path;
    }
    return std::nullopt;
}

bool PipelineResourceAvailability::isReferenceAvailable(const PipelineResourceState& state, const QString& key)
{
    if (key == u"dbsnp" || key == u"clinvar")
        return state.variantDatabaseFile && state.variantDatabaseFile(key).has_value();
    if (key == u"hla-la-graph" || key == u"prg_mhc_grch38_withimgt")
        return state.hlaLaGraphInstalled;
    if (key == u"kraken2-db" || key == u"kraken2" || key == u"kraken2_db")
        return state.kraken2DatabaseInstalled;
    const bool t1kReference = key == u"t1k-kir-reference" || key == u"t1k-hla-reference";
    if (t1kReference || key == u"t1k-kir-coordinate" || key == u"t1k-hla-coordinate") {
        // References need the coordinates only when a loaded file will be typed; the coordinate keys always do.
        const bool requiresCoordinates = !t1kReference || state.alignment.has_value();
        if (state.t1kInstallationComplete)
            return state.t1kInstallationComplete(requiresCoordinates);
        return ToolFinder::resolveT1K(state.referenceLibraryPath, state.customToolsPath, requiresCoordinates)
            .has_value();
    }
    if (key == u"expansionhunter-reference") {
        if (state.alignment)
            return expansionHunterReference(*state.alignment, state.referenceLibraryPath).has_value();
        for (const VeltorBuild build : {VeltorBuild::hg38, VeltorBuild::hg19, VeltorBuild::hs37d5})
            if (resolvedReferenceForBuild(state, build, false))
                return true;
        return false;
    }
    if (key == u"microarray-reference") {
        if (state.alignment)
            return resolvedReferenceForBuild(state, state.alignment->build, true).has_value();
        for (const VeltorBuild build : {VeltorBuild::hg38, VeltorBuild::hg19, VeltorBuild::hs37d5})
            if (resolvedReferenceForBuild(state, build, true))
                return true;
        return false;
    }
    if (key == u"liftover-chain-hg38-hg19")
        return isRegularNonEmptyFile(state.chainFileHg38ToHg19);
    if (key == u"liftover-chain-hg19-hg38")
        return isRegularNonEmptyFile(state.chainFileHg19ToHg38);
    if (key == u"liftover-target-hg19")
        return isRegularNonEmptyFile(state.hg19ReferenceFile);
    if (key == u"liftover-target-hg38")
        return isRegularNonEmptyFile(state.hg38ReferenceFile);

    const std::optional<PipelineReferenceAssembly> assembly = referenceAssembly(state, key);
    if (!assembly)
        return false;
    return state.isAssemblyDownloaded ? state.isAssemblyDownloaded(*assembly)
                                      : isAssemblyInstalled(*assembly, state.referenceLibraryPath);
}

bool PipelineResourceAvailability::isReferenceAvailable(const PipelineResourceState& state, const QString& key,
                                                        const WorkflowPreset& preset, bool hasFASTQ)
{
    std::optional<PipelineStepType> consumer;
    if (key == u"microarray-reference")
        consumer = PipelineStepType::extractMicroarray;
    else if (key == u"expansionhunter-reference")
        consumer = PipelineStepType::expansionHunter;
    const std::optional<PipelineReferenceAssembly> produced =
        consumer ? producedAlignmentAssembly(state, preset, hasFASTQ, *consumer) : std::nullopt;
    if (!produced)
        return isReferenceAvailable(state, key);
    if (produced->build == VeltorBuild::unknown)
        return false;
    if (*consumer == PipelineStepType::extractMicroarray)
        return resolvedReferenceForBuild(state, produced->build, false).has_value();

    // The planned alignment: made with the preset's assembly, "chr" names, no reference file yet.
    BAMFile planned(QUrl::fromLocalFile(QStringLiteral("/dev/null")), false);
    planned.referenceVeltor = *preset.referenceVeltor;
    planned.build = produced->build;
    planned.useChrPrefix = true;
    planned.isAligned = true;
    planned.isIndexed = false;
    planned.isPaired = false;
    return expansionHunterReference(planned, state.referenceLibraryPath).has_value() &&
           state.referenceLibraryPath.has_value();
}

bool PipelineResourceAvailability::isPanelAvailable(const PipelineResourceState& state, const QString& key)
{
    const std::optional<PanelDescriptor> panel = PanelDescriptor::withID(key);
    return panel && state.isPanelInstalled && state.isPanelInstalled(*panel);
}

QString PipelineResourceAvailability::referenceDisplayName(const QString& key)
{
    if (key == u"dbsnp")
        return QStringLiteral("dbSNP");
    if (key == u"clinvar")
        return QStringLiteral("ClinVar");
    if (key == u"hla-la-graph" || key == u"prg_mhc_grch38_withimgt")
        return QStringLiteral("HLA*LA Graph");
    if (key == u"kraken2-db" || key == u"kraken2" || key == u"kraken2_db")
        return QStringLiteral("Kraken2 DB");
    return key;
}

} // namespace veltor
