#include "Services/Pipeline/PipelineResumeContext.h"

#include <algorithm>

namespace veltor {

PipelineResumeContext PipelineResumeContext::withBAMURL(const QString& bam,
                                                        const std::optional<PipelineFileFingerprint>& fingerprint) const
{
    const QString newPath = PipelineFileFingerprint::standardizedPath(bam);
    const std::optional<QString> oldPath =
        bamURL ? std::optional<QString>(PipelineFileFingerprint::standardizedPath(*bamURL)) : std::nullopt;
    PipelineResumeContext next = *this;
    next.inputFingerprints.clear();
    for (const PipelineFileFingerprint& input : inputFingerprints)
        if (input.path != newPath && (!oldPath || input.path != *oldPath))
            next.inputFingerprints.append(input);
    if (fingerprint)
        next.inputFingerprints.append(*fingerprint);
    next.bamURL = bam;
    return next;
}

PipelineResumeSkipTransition PipelineResumeContext::transitionAfterSkipping(
    PipelineStepType step, const PipelineCachedStep& cachedStep,
    const std::optional<PipelineFileFingerprint>& adoptedBAMFingerprint) const
{
    if (step == PipelineStepType::alignFASTQ) {
        const auto bam = std::find_if(cachedStep.outputs.begin(), cachedStep.outputs.end(),
                                      [](const PipelineArtifact& a) { return a.kind == PipelineArtifactKind::bam; });
        if (bam != cachedStep.outputs.end())
            return {withBAMURL(bam->path, adoptedBAMFingerprint), bam->path};
    }
    return {*this, std::nullopt};
}

PipelineResumeContext PipelineResumeContext::recordingSuccessfulStep(
    PipelineStepType step, const std::optional<QString>& effectiveBAMURL,
    const std::optional<PipelineFileFingerprint>& effectiveBAMFingerprint) const
{
    if (step == PipelineStepType::alignFASTQ && effectiveBAMURL)
        return withBAMURL(*effectiveBAMURL, effectiveBAMFingerprint);
    return *this;
}

PipelineResumeContext
PipelineResumeContext::preparedForCheckpoint(PipelineStepType step,
                                             const std::optional<PipelineDeferredInputHash>& deferredInputHash,
                                             const CancellationToken& token) const
{
    if (!deferredInputHash || !PipelineResumeDescriptors::isResumable(step))
        return *this;
    const bool allDigested = std::all_of(inputFingerprints.begin(), inputFingerprints.end(),
                                         [](const PipelineFileFingerprint& f) { return f.sha256.has_value(); });
    if (allDigested)
        return *this;
    return upgradingInputFingerprints(deferredInputHash->verifiedFingerprints(token));
}

PipelineResumeContext
PipelineResumeContext::upgradingInputFingerprints(const QList<PipelineFileFingerprint>& verified) const
{
    PipelineResumeContext next = *this;
    for (PipelineFileFingerprint& input : next.inputFingerprints) {
        if (input.sha256)
            continue;
        const auto match = std::find_if(verified.begin(), verified.end(), [&](const PipelineFileFingerprint& v) {
            return v.path == input.path && v.size == input.size && v.modificationTime == input.modificationTime;
        });
        if (match != verified.end())
            input = *match;
    }
    return next;
}

} // namespace veltor
