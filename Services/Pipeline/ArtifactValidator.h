#pragma once

#include "Services/Pipeline/PipelineArtifactValidation.h"

#include <functional>

namespace veltor {

// Checks artifact files for the right extension, presence, content and index
// files. Built around one function that reports a file's existence and size,
// so tests can stand in for the file system.
class ArtifactValidator {
public:
    struct Metadata {
        bool exists = false;
        quint64 size = 0;
    };
    using MetadataFunction = std::function<Metadata(const QString& path)>;

    explicit ArtifactValidator(MetadataFunction metadata) : m_metadata(std::move(metadata)) {}

    // Existence through links, size from the file system (0 when unreadable).
    static const ArtifactValidator& live();

    // In order: the extension against the kind (invalidExtension), presence
    // (missing), a non-zero size (empty), and with `requireIndex` for kinds
    // that have index files, one non-empty index candidate
    // (missingRequiredArtifact naming the primary index). Otherwise valid;
    // requiredArtifacts lists the kind's index candidates. Never fails.
    PipelineArtifactValidationResult validate(const PipelineArtifact& artifact, bool requireIndex) const;

private:
    MetadataFunction m_metadata;
};

} // namespace veltor
