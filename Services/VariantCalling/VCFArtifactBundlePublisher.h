#pragma once

#include "Models/ArtifactReuse.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"

#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// A bundle of finished files of one calling or extraction step (a VCF, its
// index, its sidecar, its reports) moved from a working folder into the output
// folder as one unit, on top of ArtifactGroupPublisher: afterwards every
// destination holds its new file, or every destination holds what it held
// before. The staged files are consumed either way: gone after success and
// after a failed publication; only a missing one stops the call before any
// change, and then every staged file stays where it is. Blocking; worker thread.
namespace VCFArtifactBundlePublisher {

struct StagedArtifact {
    QString temporary;   // where the finished file lies now
    QString destination; // where it is to be published
};

class PublishError final : public Error {
public:
    enum class Kind { missing };
    PublishError(Kind kind, QString path) : m_kind(kind), m_path(std::move(path)) {}
    Kind kind() const { return m_kind; }
    // The staged temporary file that does not exist.
    const QString& path() const { return m_path; }
    QString errorDescription() const override;

private:
    Kind m_kind;
    QString m_path;
};

// Publishes `staged` in its order (an empty list changes nothing). Throws
// PublishError::missing for the first temporary that does not exist, before
// anything moves; otherwise the publication's own errors
// (ArtifactGroupPublisher::publish, also CancellationError) after the previous
// state is restored and the staged temporaries are removed.
void publish(const QList<StagedArtifact>& staged, const CancellationToken& token = CancellationToken::none());

// True when the file ends in the standard 28-byte BGZF end-of-file block: a
// cut-off write lacks it. Reads 28 bytes at the end, whatever the file's size;
// false for anything unreadable or not a regular file (never waits on a FIFO).
bool hasBGZFEOF(const QString& path);

// The provenance kind of a derived file, from its exact output-name suffix
// after the sample name ("_chrM.bam" -> mtBAM); none for any other text.
std::optional<ArtifactReuse::Kind> artifactKind(const QString& suffix);

} // namespace VCFArtifactBundlePublisher
} // namespace veltor
