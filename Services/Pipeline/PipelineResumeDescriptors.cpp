#include "Services/Pipeline/PipelineResumeContext.h"

#include "Services/Pipeline/PipelineArtifactRegistry.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace veltor {

namespace {

enum class StepInputKind { bamInput, fastqPair, fastqPairOrBAM };

struct StepRequirements {
    StepInputKind input = StepInputKind::bamInput;
    QSet<QString> tools{};
    QSet<QString> references{};
    QSet<QString> optionalReferences{};
};

struct StepIdentity {
    QList<PipelineFileFingerprint> inputFingerprints{};
    QMap<QString, QString> parameters{};
    QMap<QString, QString> toolVersions{};
    QMap<QString, QString> referenceVersions{};
};

// Exact, case-sensitive text comparison; a missing parameter is unequal.
bool parameterIs(const PipelineResumeContext& context, const QString& key, const QString& value)
{
    const auto found = context.parameters.constFind(key);
    return found != context.parameters.cend() && *found == value;
}

std::optional<StepRequirements> requirements(PipelineStepType step, const PipelineResumeContext& context)
{
    switch (step) {
    case PipelineStepType::alignFASTQ: {
        StepRequirements r{StepInputKind::fastqPair, {}, {}, {}};
        r.tools.insert(parameterIs(context, QStringLiteral("alignFASTQ.aligner"), QStringLiteral("minimap2"))
                           ? QStringLiteral("minimap2")
                           : QStringLiteral("bwa"));
        r.tools.insert(QStringLiteral("samtools"));
        const bool picard = parameterIs(context, QStringLiteral("alignFASTQ.markdup"), QStringLiteral("picard"));
        if (picard) {
            r.tools.insert(QStringLiteral("picard"));
            r.tools.insert(QStringLiteral("java"));
        }
        if (parameterIs(context, QStringLiteral("alignFASTQ.trimEnabled"), QStringLiteral("true")))
            r.tools.insert(QStringLiteral("fastp"));
        r.references = {QStringLiteral("alignFASTQ.reference-fasta"), QStringLiteral("alignFASTQ.reference-fai")};
        if (picard)
            r.references.insert(QStringLiteral("alignFASTQ.reference-dict"));
        return r;
    }
    case PipelineStepType::callVariants:
        return StepRequirements{
            StepInputKind::bamInput,
            {QStringLiteral("bcftools"), QStringLiteral("tabix")},
            {QStringLiteral("callVariants.reference-fasta"), QStringLiteral("callVariants.reference-fai")},
            {}};
    case PipelineStepType::aldyPGx: return StepRequirements{StepInputKind::bamInput, {QStringLiteral("aldy")}, {}, {}};
    case PipelineStepType::expansionHunter:
        return StepRequirements{
            StepInputKind::bamInput,
            {QStringLiteral("expansionhunter")},
            {QStringLiteral("expansionhunter-reference"), QStringLiteral("expansionhunter-catalog")},
            {}};
    case PipelineStepType::kildaAnalysis:
        return StepRequirements{StepInputKind::fastqPairOrBAM,
                                {QStringLiteral("kilda"), QStringLiteral("nextflow"), QStringLiteral("jellyfish"),
                                 QStringLiteral("samtools"), QStringLiteral("bedtools"), QStringLiteral("python3")},
                                {QStringLiteral("kilda-pipeline"), QStringLiteral("kilda-kiv2-kmers"),
                                 QStringLiteral("kilda-normalization-kmers")},
                                {QStringLiteral("kilda-rsids")}};
    default: return std::nullopt;
    }
}

std::optional<QStringList> inputPaths(StepInputKind kind, const PipelineResumeContext& context)
{
    const auto fastq = [&]() -> std::optional<QStringList> {
        if (!context.fastqR1URL)
            return std::nullopt;
        QStringList paths{*context.fastqR1URL};
        if (context.fastqR2URL)
            paths.append(*context.fastqR2URL);
        return paths;
    };
    switch (kind) {
    case StepInputKind::bamInput:
        return context.bamURL ? std::optional<QStringList>(QStringList{*context.bamURL}) : std::nullopt;
    case StepInputKind::fastqPair: return fastq();
    case StepInputKind::fastqPairOrBAM:
        if (context.fastqR1URL)
            return fastq();
        return context.bamURL ? std::optional<QStringList>(QStringList{*context.bamURL}) : std::nullopt;
    }
    return std::nullopt;
}

bool isBlank(const QString& value)
{
    return value.trimmed().isEmpty();
}

std::optional<StepIdentity> stepIdentity(PipelineStepType step, const PipelineResumeContext& context)
{
    const std::optional<StepRequirements> needs = requirements(step, context);
    if (!needs)
        return std::nullopt;
    const std::optional<QStringList> paths = inputPaths(needs->input, context);
    if (!paths)
        return std::nullopt;

    QSet<QString> wanted;
    for (const QString& path : *paths)
        wanted.insert(PipelineFileFingerprint::standardizedPath(path));
    StepIdentity identity;
    for (const PipelineFileFingerprint& fingerprint : context.inputFingerprints)
        if (wanted.contains(PipelineFileFingerprint::standardizedPath(fingerprint.path)))
            identity.inputFingerprints.append(fingerprint);
    std::stable_sort(
        identity.inputFingerprints.begin(), identity.inputFingerprints.end(),
        [](const PipelineFileFingerprint& a, const PipelineFileFingerprint& b) { return a.path < b.path; });
    if (identity.inputFingerprints.size() != wanted.size())
        return std::nullopt;
    for (const PipelineFileFingerprint& fingerprint : identity.inputFingerprints)
        if (!PipelineResumeDescriptors::isStrongSHA256(fingerprint.sha256))
            return std::nullopt;

    for (auto tool = context.toolVersions.begin(); tool != context.toolVersions.end(); ++tool)
        if (needs->tools.contains(tool.key()))
            identity.toolVersions.insert(tool.key(), tool.value());
    if (identity.toolVersions.size() != needs->tools.size())
        return std::nullopt;
    for (const QString& version : std::as_const(identity.toolVersions))
        if (isBlank(version))
            return std::nullopt;

    for (auto reference = context.referenceVersions.begin(); reference != context.referenceVersions.end(); ++reference)
        if (needs->references.contains(reference.key()) || needs->optionalReferences.contains(reference.key()))
            identity.referenceVersions.insert(reference.key(), reference.value());
    for (const QString& required : needs->references)
        if (!identity.referenceVersions.contains(required))
            return std::nullopt;
    for (const QString& version : std::as_const(identity.referenceVersions))
        if (isBlank(version))
            return std::nullopt;

    const QString ownPrefix = toRaw(step) + QLatin1Char('.');
    for (auto parameter = context.parameters.begin(); parameter != context.parameters.end(); ++parameter)
        if (parameter.key().startsWith(QLatin1String("workflow.")) || parameter.key().startsWith(ownPrefix))
            identity.parameters.insert(parameter.key(), parameter.value());
    if (identity.parameters.value(QStringLiteral("workflow.presetId")).isEmpty()
        || identity.parameters.value(ownPrefix + QStringLiteral("implementation")).isEmpty())
        return std::nullopt;
    return identity;
}

} // namespace

bool PipelineResumeDescriptors::isResumable(PipelineStepType step)
{
    switch (step) {
    case PipelineStepType::alignFASTQ:
    case PipelineStepType::callVariants:
    case PipelineStepType::aldyPGx:
    case PipelineStepType::expansionHunter:
    case PipelineStepType::kildaAnalysis: return true;
    default: return false;
    }
}

std::optional<PipelineResumeDescriptors::OutputSpec>
PipelineResumeDescriptors::outputSpec(PipelineStepType step, const PipelineResumeContext& context)
{
    // The names the steps themselves write, so a resumed run looks for exactly those.
    const QString& out = context.outputDirectory;
    const QString& base = context.sampleBase;
    switch (step) {
    case PipelineStepType::alignFASTQ:
        return OutputSpec{
            {{PipelineArtifactKind::bam, PipelineArtifactRegistry::alignmentArtifacts(out, base).markdupBAM}}, true};
    case PipelineStepType::callVariants:
        if (!context.bamURL)
            return std::nullopt;
        return OutputSpec{{PipelineArtifactRegistry::wholeVeltorVCFArtifact(out, base)}, true};
    case PipelineStepType::aldyPGx:
        return OutputSpec{
            {{PipelineArtifactKind::textReport, PipelineArtifactRegistry::aldyArtifacts(out, base).resultFile}}, false};
    case PipelineStepType::expansionHunter:
        return OutputSpec{
            {{PipelineArtifactKind::jsonReport, PipelineArtifactRegistry::expansionHunterFinalJSON(out, base)}}, false};
    case PipelineStepType::kildaAnalysis:
        // The run folder plays no part in the published name.
        return OutputSpec{
            {{PipelineArtifactKind::tsv, PipelineArtifactRegistry::kildaArtifacts(out, out, base).finalTSV}}, false};
    default: return std::nullopt;
    }
}

bool PipelineResumeDescriptors::isStrongSHA256(const std::optional<QString>& digest)
{
    if (!digest || digest->size() != 64)
        return false;
    return std::all_of(digest->begin(), digest->end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

std::optional<PipelineCachedStep> PipelineResumeDescriptors::cachedStep(PipelineStepType step,
                                                                        const PipelineResumeContext& context)
{
    const std::optional<OutputSpec> spec = outputSpec(step, context);
    if (!spec)
        return std::nullopt;
    std::optional<StepIdentity> identity = stepIdentity(step, context);
    if (!identity)
        return std::nullopt;
    PipelineCachedStep cached;
    cached.id = toRaw(step);
    cached.displayName = cached.id;
    cached.outputs = spec->outputs;
    cached.fingerprint = PipelineStepFingerprint{
        context.runID.isEmpty() ? std::nullopt : std::optional<QString>(context.runID),
        std::move(identity->inputFingerprints),
        std::move(identity->parameters),
        std::move(identity->toolVersions),
        std::move(identity->referenceVersions),
    };
    cached.requiresIndexes = spec->requiresIndexes;
    return cached;
}

} // namespace veltor
