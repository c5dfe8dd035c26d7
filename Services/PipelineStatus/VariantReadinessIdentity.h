#pragma once

#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"
#include "Services/PipelineStatus/VariantReadinessPair.h"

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

    // The pair as it is now: both captures and the digest its checksum
    // sidecar still vouches for (none without a fitting sidecar, and while a
    // publication of the VCF is pending). Reads attributes and the sidecar
    // only; each field may be absent on its own.
    static VariantReadinessIdentity capture(const VariantReadinessPair& pair);

    bool hasBothFiles() const { return vcf && tbi; }
    // Both files present, non-empty, neither a folder nor a symbolic link, and
    // a digest recorded: the least a pair needs before it is worth proving.
    bool hasCompletePair() const;
};

} // namespace veltor
