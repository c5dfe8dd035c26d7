#include "Services/PipelineStatus/VariantDatabaseIndexNames.h"

namespace veltor {

const QHash<QString, QString>& variantDatabaseIndexNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("dbsnp-common"), QStringLiteral("GCF_000001405.40.gz.tbi")},
        {QStringLiteral("clinvar"), QStringLiteral("clinvar.vcf.gz.tbi")},
    };
    return names;
}

} // namespace veltor
