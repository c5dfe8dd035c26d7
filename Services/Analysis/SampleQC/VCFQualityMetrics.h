#pragma once

#include <QString>

#include <optional>

namespace veltor {

// A VCF's quality figures, as bcftools stats counts them, with the one-line
// German digest the VCF steps log.
struct VCFQualityMetrics {
    qint64 recordCount = 0;
    qint64 snpCount = 0;
    qint64 indelCount = 0;
    qint64 transitionCount = 0;
    qint64 transversionCount = 0;
    qint64 altHomCount = 0;
    qint64 hetCount = 0;
    std::optional<qint64> dbsnpCount;

    // "🧪 VCF-Qualität: <n> Varianten · Ti/Tv <label> · Het/Hom <label> · dbSNP x%",
    // the optional parts only when their figures are there.
    QString logSummary() const;
    // "2.05 ✓ WGS" and the like; empty without transversions or with a zero ratio.
    QString tiTvLabel() const;
    // "1.60 ✓" and the like; empty without alternative homozygous calls or with a zero ratio.
    QString hetHomLabel() const;
    // "999", "12k", "3.1M".
    static QString shortCount(qint64 count);

    bool operator==(const VCFQualityMetrics&) const = default;
};

} // namespace veltor
