#pragma once

#include "Models/ArtifactReuse.h"
#include "Services/Core/EnumCoding.h"

#include <QString>

#include <optional>

namespace veltor {

// Rates an existing analysis result against the provenance sidecar beside it
// and against what the workspace holds now. Stateless; reads attributes and one
// small JSON file per call; any thread; never throws or logs.
namespace ArtifactFreshnessEvaluator {

// The rating, stored as the case name (the artifact model's freshness).
enum class Freshness { current, stale, foreign, missingSidecar, unknown };

// Size and dates closer than this count as the same source.
inline constexpr qint64 modificationToleranceMilliseconds = 1000;

// `expectedKind` is the sidecar kind the result card expects (none skips the
// kind rule); the workspace sample is trimmed and an empty one applies no
// sample rule; `sourcePath` empty means not known.
Freshness evaluateForWorkspace(const QString& artifactPath, std::optional<ArtifactReuse::Kind> expectedKind,
                               const QString& workspaceSampleID, const QString& sourcePath);

// Locates and reads the sidecar: missingSidecar without one, unknown when it
// cannot be read or decoded, else the rating of evaluate(provenance, ...).
Freshness evaluate(const QString& artifactPath, std::optional<ArtifactReuse::Kind> expectedKind,
                   const std::optional<QString>& expectedSampleID, const std::optional<QString>& expectedSourcePath);

// The rules in order: another kind or sample, or another source file, is
// foreign; a source whose size or modification time (beyond 1 s) changed, an
// artifact older than its source, or a compressed VCF without its ".tbi" is
// stale; anything else is current. Attributes that cannot be read decide
// nothing.
Freshness evaluate(const ArtifactReuse::ArtifactProvenance& provenance, const QString& artifactPath,
                   std::optional<ArtifactReuse::Kind> expectedKind, const std::optional<QString>& expectedSampleID,
                   const std::optional<QString>& expectedSourcePath);

} // namespace ArtifactFreshnessEvaluator

template <> struct EnumCases<ArtifactFreshnessEvaluator::Freshness> {
    using F = ArtifactFreshnessEvaluator::Freshness;
    static constexpr std::array values{
        std::pair{F::current, std::string_view("current")},
        std::pair{F::stale, std::string_view("stale")},
        std::pair{F::foreign, std::string_view("foreign")},
        std::pair{F::missingSidecar, std::string_view("missingSidecar")},
        std::pair{F::unknown, std::string_view("unknown")},
    };
};

} // namespace veltor
