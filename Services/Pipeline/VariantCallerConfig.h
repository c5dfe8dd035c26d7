#pragma once

#include <QString>

#include <optional>

namespace veltor {

// The quality thresholds of the hard and the soft variant filter, written as
// bcftools expressions that use the depth annotation the VCF actually has.
struct VariantCallerConfig {
    qint64 minimumQuality = 20;
    qint64 minimumDepth = 10;

    // "INFO/DP" when the header declares an INFO depth (or no header is known),
    // else "FMT/DP" when it declares a FORMAT depth, else none.
    static std::optional<QString> depthTag(const std::optional<QString>& header);

    // The calls that pass both thresholds: "QUAL>=Q && <tag>>=D", or
    // "QUAL>=Q" without a depth annotation.
    QString bcftoolsIncludeExpression(const std::optional<QString>& header) const;
    // The calls that fail either one: "QUAL<Q || <tag><D", or "QUAL<Q".
    QString bcftoolsExcludeExpression(const std::optional<QString>& header) const;

    bool operator==(const VariantCallerConfig&) const = default;
};

} // namespace veltor
