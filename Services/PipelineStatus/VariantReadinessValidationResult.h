#pragma once

namespace veltor {

// The outcome of one validation of a variant database pair.
enum class VariantReadinessValidationResult { ready, inconsistent };

} // namespace veltor
