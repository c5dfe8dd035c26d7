#pragma once

#include "Services/PipelineStatus/VariantReadinessIdentity.h"
#include "Services/PipelineStatus/VariantReadinessPair.h"

#include <QString>

#include <functional>

namespace veltor {

// Evidence that a reference pair was validated: a marker beside the data file
// ("<file>.readiness-v1") recording both files' identities (and, for a variant
// database, the VCF's SHA-256), so that an unchanged pair is not read again.
// Every function may be called from any thread, never throws and writes no log
// line.
//
// Variant marker: UTF-8, tab-separated, no line end, the last field empty:
//   "veltor-readiness" "1" "variant" <VCF identity> <index identity> <sha256> ""
// An identity is size, modification-time bits, device, file number and volume
// UUID (empty when none); markers of the earlier layout lack the UUID field.
namespace ReferenceReadinessEvidence {

// `dataFile` + ".readiness-v1".
QString markerURL(const QString& dataFile);

// True when `identity` describes two non-empty regular files (neither a folder
// nor a link) with a digest, and the pair's marker records the same two files
// (VariantReadinessFileIdentity::matchesPersisted) and exactly that digest.
bool hasValidVariantEvidence(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity);

// Records that the pair described by `identity` was validated. Captures the
// pair again first and gives false, writing nothing, when it changed; else
// replaces the marker whole (written beside it, then renamed over it), tells
// `onFailure` the description of a failed write, captures the pair once more
// and gives whether it is still the validated one. A failed write alone
// therefore still gives true: the pair is proven for this run.
bool persistValidatedVariantEvidence(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity,
                                     const std::function<void(const QString& error)>& onFailure = {});

} // namespace ReferenceReadinessEvidence

} // namespace veltor
