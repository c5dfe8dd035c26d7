#pragma once

#include <QString>

namespace veltor {

// File-name rules of the reference library.
namespace RefFileNames {

// True when the variant database `vcf` and its ".tbi" index are present and
// proven intact. A VCF without a checksum sidecar that still fits it is never
// accepted. Stored readiness evidence that still describes both files and the
// digest proves the pair at the cost of a few attribute reads; without it the
// pair is validated in full (VariantPairValidation: the whole VCF is read and
// hashed, once per file identity in this process) and new evidence recorded.
// Blocking then: call it off the GUI thread. Never throws.
bool isValidatedVariantDatabase(const QString& vcf);

// The cheap half of the same check: true only when the pair is complete and
// stored evidence still proves it. Never reads file contents, so it may run
// where blocking is not allowed (the GUI thread, manifest collection).
bool hasValidatedVariantEvidence(const QString& vcf);

} // namespace RefFileNames

} // namespace veltor
