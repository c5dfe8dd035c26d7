#include "Services/PipelineStatus/RefFileNames.h"

#include "Platform/FileQueries.h"
#include "Services/PipelineStatus/VariantReadinessIdentity.h"
#include "Services/PipelineStatus/VariantReadinessPair.h"
#include "Services/Suite/Foundation/ReferenceChecksum.h"
#include "Services/Suite/Foundation/ReferenceReadinessEvidence.h"

namespace veltor::RefFileNames {

bool isValidatedVariantDatabase(const QString& vcf)
{
    const QString tbi = vcf + QStringLiteral(".tbi");
    for (const QString& path : {vcf, tbi}) {
        const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(path);
        if (!info || info->directory)
            return false;
    }
    const std::optional<QString> digest = ReferenceChecksum::cachedSHA256(vcf);
    if (!digest)
        return false;
    const VariantReadinessPair pair{QString(), vcf, tbi};
    const VariantReadinessIdentity identity{VariantReadinessFileIdentity::capture(vcf),
                                            VariantReadinessFileIdentity::capture(tbi), digest};
    return ReferenceReadinessEvidence::hasValidVariantEvidence(pair, identity);
}

} // namespace veltor::RefFileNames
