#pragma once

#include "Services/Artifacts/ArtifactLibraryScanResult.h"
#include "Services/Artifacts/VeltorArtifactStatus.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/ManifestArtifact.h"

#include <QString>
#include <QUuid>

namespace veltor {

// Turns a folder tree of workflow outputs into artifact-library content: one
// record per output of every run manifest ("*_pipeline-run-manifest.json")
// below the root, with the output's state now, and each run's exchange
// document. Writes nothing; skips what it cannot read. Blocking: run it off
// the GUI thread.
namespace ArtifactLibraryScanner {

// Manifests are a few kilobytes; a larger file is skipped unread.
inline constexpr qint64 maximumManifestBytes = qint64(16) << 20;

// Walks the root recursively, skipping hidden entries (and all below hidden
// folders) and not following linked folders. Manifests are read bounded and
// non-blocking (a FIFO or device named like one is skipped at once). Outputs
// that their manifest calls "current" are hashed when their size still
// matches, regular files only. Polls `token` between entries and during
// hashing and throws CancellationError. A root that cannot be listed gives an
// empty result.
ArtifactLibraryScanResult scan(const QString& root, const CancellationToken& token = CancellationToken::none());

// The first 16 bytes of SHA-256(runID + "|" + artifactID + "|" + path) as a
// UUID (no version bits set): the same output of the same run at the same
// place gets the same identifier on every scan and computer.
QUuid stableID(const QString& runID, const QString& artifactID, const QString& path);

// missing (no file), unknown (no freshness or an unknown one), current only
// when a "current" output's size (the entry itself, links not followed) and
// digest still match the manifest, else stale; "stale", "foreign" and
// "invalid" as written. An item that is no regular file is never hashed and
// counts as changed. Throws CancellationError.
VeltorArtifactStatus status(const ManifestArtifact& artifact, bool exists,
                            const CancellationToken& token = CancellationToken::none());

} // namespace ArtifactLibraryScanner
} // namespace veltor
