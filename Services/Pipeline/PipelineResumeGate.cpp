#include "Services/Pipeline/PipelineResumeGate.h"

#include "Services/Pipeline/BGZFValidator.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"

#include <QFileInfo>

namespace veltor {

PipelineResumeGate::PipelineResumeGate(const QString& checkpointPath)
    : m_store(checkpointPath, ArtifactValidator::live())
{}

PipelineStepCacheDecision PipelineResumeGate::decision(const PipelineCachedStep& step,
                                                       const CancellationToken& token) const
{
    using namespace PipelineStepCacheDecisionCases;
    PipelineStepCacheDecision decided = m_store.decision(step, token);
    if (!std::holds_alternative<Hit>(decided))
        return decided;

    for (const PipelineArtifact& output : step.outputs) {
        if (output.kind != PipelineArtifactKind::bam && output.kind != PipelineArtifactKind::vcfGZ)
            continue;
        if (!BGZFValidator::isComplete(output.path, token))
            return Stale{QStringLiteral("BGZF EOF fehlt (%1)").arg(output.fileName())};
    }

    if (!step.requiresIndexes)
        return decided;
    const auto bam = std::find_if(step.outputs.begin(), step.outputs.end(), [](const PipelineArtifact& output) {
        return output.kind == PipelineArtifactKind::bam;
    });
    if (bam == step.outputs.end())
        return decided;
    for (const PipelineArtifact& candidate : PipelineArtifactRegistry::indexArtifactCandidates(*bam)) {
        if (!QFileInfo::exists(candidate.path))
            continue;
        if (!BGZFValidator::isValidBAMPair(bam->path, candidate.path))
            return Stale{QStringLiteral("BAM/BAI-Inhalt nicht valide")};
        return decided;
    }
    return decided;
}

void PipelineResumeGate::markCompleted(const PipelineCachedStep& step, const QDateTime& completedAt)
{
    m_store.markCompleted(step, completedAt);
}

} // namespace veltor
