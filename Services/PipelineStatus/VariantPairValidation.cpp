#include "Services/PipelineStatus/VariantPairValidation.h"

#include "Services/Core/FileContentIdentity.h"
#include "Services/Core/FileDigest.h"
#include "Services/VariantCalling/VCFPairPublication.h"

namespace veltor::VariantPairValidation {

bool validate(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity,
              const CancellationToken& token)
{
    if (!identity.hasCompletePair() || token.isCancelled())
        return false;
    const std::optional<FileContentIdentity> vcf = FileContentIdentity::ofRegularFile(pair.vcfURL);
    const std::optional<FileContentIdentity> tbi = FileContentIdentity::ofRegularFile(pair.tbiURL);
    if (!vcf || !tbi)
        return false;
    // An index written before its VCF was last changed describes other data.
    if (identity.tbi->modificationDate < identity.vcf->modificationDate)
        return false;
    try {
        if (!VCFPairPublication::isCompleteVCF(pair.vcfURL, token)
            || !VCFPairPublication::isCompleteTabixIndex(pair.tbiURL, token, identity.vcf->size))
            return false;
        const std::optional<FileDigest::FileResult> digest = FileDigest::sha256OfFile(pair.vcfURL, token);
        return digest && digest->sha256 == identity.sidecarHash->toLower();
    } catch (...) {
        // Cancellation, or a read the checks did not survive: not proven.
        return false;
    }
}

} // namespace veltor::VariantPairValidation
