#pragma once

#include <QString>

namespace veltor {

// A variant database pair to check: its key ("dbsnp" or "clinvar") and the
// locations of the VCF and of its tabix index.
struct VariantReadinessPair {
    QString key;
    QString vcfURL;
    QString tbiURL;

    bool operator==(const VariantReadinessPair&) const = default;
};

} // namespace veltor
