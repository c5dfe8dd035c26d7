#pragma once

#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"

#include <QString>

#include <optional>

namespace veltor {

// The identity of a variant database pair: both files and the VCF's cached
// SHA-256. Equal when all three fields are.
struct VariantReadinessIdentity {
    std::optional<VariantReadinessFileIdentity> vcf;
    std::optional<VariantReadinessFileIdentity> tbi;
    std::optional<QString> sidecarHash;

    bool operator==(const VariantReadinessIdentity&) const = default;
};

} // namespace veltor
