#include "Services/PipelineStatus/RefFileNames.h"

#include "Platform/FileQueries.h"
#include "Services/PipelineStatus/VariantPairValidation.h"
#include "Services/PipelineStatus/VariantReadinessIdentity.h"
#include "Services/PipelineStatus/VariantReadinessPair.h"
#include "Services/Suite/Foundation/ReferenceChecksum.h"
#include "Services/Suite/Foundation/ReferenceReadinessEvidence.h"

namespace veltor::RefFileNames {

namespace {

// The pair of `vcf` when both files exist, are no folders and the VCF has a
// fitting checksum sidecar.
std::optional<VariantReadinessPair> candidatePair(const QString& vcf)
{
    const QString tbi = vcf + QStringLiteral(".tbi");
    for (const QString& path : {vcf, tbi}) {
        const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(path);
        if (!info || info->directory)
            return std::nullopt;
    }
    if (!ReferenceChecksum::cachedSHA256(vcf))
        return std::nullopt;
    return VariantReadinessPair{QStringLiteral("legacy"), vcf, tbi};
}

} // namespace

bool hasValidatedVariantEvidence(const QString& vcf)
{
    const std::optional<VariantReadinessPair> pair = candidatePair(vcf);
    if (!pair)
        return false;
    const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(*pair);
    return identity.hasCompletePair() && ReferenceReadinessEvidence::hasValidVariantEvidence(*pair, identity);
}

bool isValidatedVariantDatabase(const QString& vcf)
{
    const std::optional<VariantReadinessPair> found = candidatePair(vcf);
    if (!found)
        return false;
    const VariantReadinessPair& pair = *found;
    const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(pair);
    if (!identity.hasCompletePair())
        return false;
    if (ReferenceReadinessEvidence::hasValidVariantEvidence(pair, identity))
        return true;
    if (!VariantPairValidation::validate(pair, identity, CancellationToken::none()))
        return false;
    return ReferenceReadinessEvidence::persistValidatedVariantEvidence(pair, identity);
}

} // namespace veltor::RefFileNames
