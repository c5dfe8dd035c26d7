#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>
#include <QStringList>

namespace veltor {

// Which way a VCF is lifted between the two human assemblies.
enum class LiftoverDirection { hg38ToHg19, hg19ToHg38 };

template <> struct EnumCases<LiftoverDirection> {
    static constexpr std::array values{
        std::pair{LiftoverDirection::hg38ToHg19, std::string_view("hg38ToHg19")},
        std::pair{LiftoverDirection::hg19ToHg38, std::string_view("hg19ToHg38")},
    };
};

namespace Liftover {

// "hg38 → hg19" / "hg19 → hg38".
QString displayName(LiftoverDirection direction);
// What the lifted files carry after the input's stem: "_hg19" / "_hg38".
QString outputSuffix(LiftoverDirection direction);
// For every direction in case order, its lifted and rejected VCF endings
// ("_hg19.vcf.gz", "_hg19_rejected.vcf.gz", ...). VCF discovery skips files
// ending in one of them, so a liftover's output is never taken for a call set.
const QStringList& derivedVCFSuffixes();
// Whether a file name ends in one of derivedVCFSuffixes().
bool isDerivedVCFName(const QString& fileName);

} // namespace Liftover
} // namespace veltor
