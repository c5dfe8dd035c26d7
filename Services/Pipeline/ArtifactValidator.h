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

    // Asks the file system, links followed: missing when nothing is there (or
    // a link dangles); size 0 when the item is no regular file (folder, FIFO,
    // device) or its size cannot be read. Never opens the item.
    static const ArtifactValidator& live();

    // First matching rule: the lower-cased file name must end as the kind
    // requires (invalidExtension naming the expected ending; `unknown` takes
    // any name); the file must exist (missing) and hold bytes (empty); with
    // `requireIndex`, one of the index candidates must exist with bytes, else
    // missingRequiredArtifact naming the preferred index. requiredArtifacts
    // lists all candidates only when the index was asked for and looked at;
    // it is empty otherwise. Never fails.
    PipelineArtifactValidationResult validate(const PipelineArtifact& artifact, bool requireIndex) const;

private:
    MetadataFunction m_metadata;
};

} // namespace veltor
