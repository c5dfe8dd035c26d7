#include "Services/Alignment/AlignmentExistingOutputPolicy.h"

#include "Services/Alignment/AlignmentIndex.h"
#include "Services/Pipeline/BGZFValidator.h"
#include "Services/VariantCalling/VCFArtifactBundlePublisher.h"

#include <QFileInfo>

namespace veltor {

bool AlignmentOperationOwnership::isStandalone(bool hasRunIdentity, bool isWorkflowRunActive)
{
    return !hasRunIdentity && !isWorkflowRunActive;
}

AlignmentExistingOutputPolicy::Decision AlignmentExistingOutputPolicy::decision(bool bamExists, bool isWorkflowRun)
{
    if (!bamExists)
        return Decision::runPipeline;
    return isWorkflowRun ? Decision::refuseUnverifiedBAM : Decision::reuseExistingBAM;
}

AlignmentExistingOutputPolicy::ExistingBAM AlignmentExistingOutputPolicy::inspect(const QString& bam,
                                                                                  const QString& bai)
{
    // A cut-off write lacks the end block; a damaged or foreign file has no
    // header with references. Either way nothing may be built on it.
    const QFileInfo info(bam);
    if (!info.isFile() || info.size() <= 0 || !VCFArtifactBundlePublisher::hasBGZFEOF(bam))
        return ExistingBAM::damaged;
    const std::optional<qint32> references =
        BGZFValidator::bamHeaderReferenceCount(bam, BGZFValidator::bamHeaderReadLimit);
    if (!references || *references < 1)
        return ExistingBAM::damaged;
    const QFileInfo index(bai);
    if (!index.exists() && !index.isSymLink())
        return ExistingBAM::indexMissing;
    if (!AlignmentIndex::isUsable(bai, AlignmentIndex::modificationSeconds(bam))
        || !BGZFValidator::isValidBAMPair(bam, bai))
        return ExistingBAM::indexInvalid;
    return ExistingBAM::indexUsable;
}

} // namespace veltor
