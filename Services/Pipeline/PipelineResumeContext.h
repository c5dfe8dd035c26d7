#pragma once

#include "Models/PipelineStepType.h"
#include "Services/Pipeline/PipelineCachedStep.h"
#include "Services/Pipeline/PipelineFileFingerprint.h"
#include "Services/Pipeline/PipelineResumeIdentityCapture.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

struct PipelineResumeSkipTransition;

// Everything that identifies the work of a workflow run, moved from step to
// step: the current alignment, the FASTQ inputs, the inputs' fingerprints, the
// workflow parameters and the tool and reference identities. A value: every
// transition returns a new context.
struct PipelineResumeContext {
    QString runID{};
    QString outputDirectory{};
    QString sampleBase{};
    std::optional<QString> bamURL{};
    std::optional<QString> fastqR1URL{};
    std::optional<QString> fastqR2URL{};
    QList<PipelineFileFingerprint> inputFingerprints{};
    QMap<QString, QString> parameters{};
    QMap<QString, QString> toolVersions{};
    QMap<QString, QString> referenceVersions{};

    bool operator==(const PipelineResumeContext&) const = default;

    // The context with `bam` as current alignment: the fingerprints of the old
    // and new BAM paths are dropped, and `fingerprint` appended when given.
    PipelineResumeContext withBAMURL(const QString& bam,
                                     const std::optional<PipelineFileFingerprint>& fingerprint) const;

    // After a skipped alignFASTQ whose cached outputs hold a BAM: continue with
    // that BAM as current alignment, which the workspace must adopt. Otherwise
    // the context unchanged and nothing to adopt.
    PipelineResumeSkipTransition
    transitionAfterSkipping(PipelineStepType step, const PipelineCachedStep& cachedStep,
                            const std::optional<PipelineFileFingerprint>& adoptedBAMFingerprint) const;

    // After a successful alignFASTQ with a resulting BAM, that BAM becomes the
    // current alignment; any other step leaves the context as it is.
    PipelineResumeContext
    recordingSuccessfulStep(PipelineStepType step, const std::optional<QString>& effectiveBAMURL,
                            const std::optional<PipelineFileFingerprint>& effectiveBAMFingerprint) const;

    // Before recording a resumable step: waits for the run's background input
    // digests (when some input still lacks one) and takes over the verified
    // ones. Returns at once otherwise. Blocking; throws only CancellationError
    // when `token` is cancelled while it waits.
    PipelineResumeContext preparedForCheckpoint(PipelineStepType step,
                                                const std::optional<PipelineDeferredInputHash>& deferredInputHash,
                                                const CancellationToken& token = CancellationToken::none()) const;

    // Each fingerprint without digest is replaced by the first verified one
    // with the same path, size and modification time.
    PipelineResumeContext upgradingInputFingerprints(const QList<PipelineFileFingerprint>& verified) const;
};

struct PipelineResumeSkipTransition {
    PipelineResumeContext context{};
    std::optional<QString> bamURLToAdopt{};
    bool operator==(const PipelineResumeSkipTransition&) const = default;
};

// Which inputs, tools, references and parameters identify each resumable step,
// and the cached step built from them. Pure: touches no file.
namespace PipelineResumeDescriptors {

// The step's expected outputs (in the output folder, named after the sample)
// and whether they need their index files.
struct OutputSpec {
    QList<PipelineArtifact> outputs{};
    bool requiresIndexes = false;
    bool operator==(const OutputSpec&) const = default;
};

// alignFASTQ, callVariants, aldyPGx, expansionHunter and kildaAnalysis.
bool isResumable(PipelineStepType step);

// None for non-resumable steps and for callVariants without a current BAM.
std::optional<OutputSpec> outputSpec(PipelineStepType step, const PipelineResumeContext& context);

// The step as the resume gate judges it; none when the step cannot be
// identified (not resumable, an input without a strong digest, a missing or
// blank tool or reference identity, a missing preset or implementation
// parameter). A step without a cached step always runs.
std::optional<PipelineCachedStep> cachedStep(PipelineStepType step, const PipelineResumeContext& context);

// 64 hexadecimal digits, either case.
bool isStrongSHA256(const std::optional<QString>& digest);

} // namespace PipelineResumeDescriptors

} // namespace veltor
