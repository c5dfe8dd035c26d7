#include "Services/PipelineStatus/VariantReadinessIdentity.h"

#include "Services/Suite/Foundation/ReferenceChecksum.h"

namespace veltor {

VariantReadinessIdentity VariantReadinessIdentity::capture(const VariantReadinessPair& pair)
{
    return {VariantReadinessFileIdentity::capture(pair.vcfURL), VariantReadinessFileIdentity::capture(pair.tbiURL),
            ReferenceChecksum::cachedSHA256(pair.vcfURL)};
}

bool VariantReadinessIdentity::hasCompletePair() const
{
    const auto usable = [](const std::optional<VariantReadinessFileIdentity>& identity) {
        return identity && identity->size > 0 && !identity->isDirectory && !identity->isSymbolicLink;
    };
    return usable(vcf) && usable(tbi) && sidecarHash;
}

} // namespace veltor
