#pragma once

#include <QString>

#include <optional>

namespace veltor {

// Whether a variant database pair may be used.
enum class VariantReadinessState {
    missing,      // the VCF or its index has no identity (absent or unreadable)
    pending,      // complete, not proven yet (validating, or never asked)
    inconsistent, // present but unusable, failed, cancelled or changed meanwhile
    ready,        // proven: matching evidence, or a validation of these very files
};

// The case name ("missing", "pending", "inconsistent", "ready").
QString variantReadinessStateText(VariantReadinessState state);
// The case named exactly so; none for any other text.
std::optional<VariantReadinessState> variantReadinessStateFromText(const QString& text);

} // namespace veltor
