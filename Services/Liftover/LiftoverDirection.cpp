#include "Services/Liftover/LiftoverDirection.h"

namespace veltor::Liftover {

QString displayName(LiftoverDirection direction)
{
    switch (direction) {
    case LiftoverDirection::hg38ToHg19: return QStringLiteral("hg38 \u2192 hg19");
    case LiftoverDirection::hg19ToHg38: return QStringLiteral("hg19 \u2192 hg38");
    }
    return {};
}

QString outputSuffix(LiftoverDirection direction)
{
    switch (direction) {
    case LiftoverDirection::hg38ToHg19: return QStringLiteral("_hg19");
    case LiftoverDirection::hg19ToHg38: return QStringLiteral("_hg38");
    }
    return {};
}

const QStringList& derivedVCFSuffixes()
{
    static const QStringList suffixes = [] {
        QStringList list;
        for (LiftoverDirection direction : allCases<LiftoverDirection>())
            list << outputSuffix(direction) + QStringLiteral(".vcf.gz")
                 << outputSuffix(direction) + QStringLiteral("_rejected.vcf.gz");
        return list;
    }();
    return suffixes;
}

bool isDerivedVCFName(const QString& fileName)
{
    for (const QString& suffix : derivedVCFSuffixes()) {
        if (fileName.endsWith(suffix))
            return true;
    }
    return false;
}

} // namespace veltor::Liftover
