#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/PipelineStatus/VariantReadinessIdentity.h"
#include "Services/PipelineStatus/VariantReadinessPair.h"

namespace veltor {

// The full proof of a variant database pair, in a stream, never holding a
// file: both are regular files (a FIFO or device is refused at once, never
// opened for a blocking read), the VCF is complete BGZF with a VCF header
// ("##fileformat=VCF", then "#CHROM" before any record), the index is a whole
// tabix index no older than the VCF whose offsets all point into
// the VCF, and the VCF's SHA-256 equals the digest
// of `identity` (letter case aside). The digest comes from the process-wide
// digest cache, so an unchanged file is read for hashing once. False for any
// failure, also when `token` is cancelled. Blocking: call it off the GUI
// thread.
namespace VariantPairValidation {

bool validate(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity,
              const CancellationToken& token);

} // namespace VariantPairValidation

} // namespace veltor
