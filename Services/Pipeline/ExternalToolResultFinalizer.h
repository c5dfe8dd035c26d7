#pragma once

#include "Models/ArtifactReuse.h"
#include "Services/Core/Error.h"
#include "Services/Pipeline/ExternalToolFinalizationResult.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <string_view>
#include <variant>

namespace veltor {

// Takes the result file of an external tool from wherever the tool left it,
// copies it to its final name and records its provenance. Stateless; calls may
// run concurrently (each uses its own temporary name).
class ExternalToolResultFinalizer {
public:
    ExternalToolResultFinalizer() = delete;

    class FinalizationError final : public Error {
    public:
        // No candidate exists; carries every candidate as passed in.
        struct NoCandidateFound {
            static constexpr std::string_view caseName = "noCandidateFound";
            QStringList candidates{};
            bool operator==(const NoCandidateFound&) const = default;
            QJsonObject toJson() const;
            static NoCandidateFound fromJson(const QJsonObject& object);
        };
        // The first existing candidate is empty (or its size is unreadable).
        struct EmptyResult {
            static constexpr std::string_view caseName = "emptyResult";
            QString path{};
            bool operator==(const EmptyResult&) const = default;
            QJsonObject toJson() const;
            static EmptyResult fromJson(const QJsonObject& object);
        };
        using Value = std::variant<NoCandidateFound, EmptyResult>;

        template <class Case>
        requires std::is_constructible_v<Value, Case&&> FinalizationError(Case&& value)
            : m_value(std::forward<Case>(value))
        {}

        const Value& value() const { return m_value; }

        // "Ergebnisdatei fehlt. Gesucht: a | b" or "Ergebnisdatei ist leer:
        // <path>", in the interface language.
        QString errorDescription() const override;

        bool operator==(const FinalizationError& other) const { return m_value == other.m_value; }

    private:
        Value m_value;
    };

    // Writes the provenance of the destination: (destination, kind, source,
    // sample name). May throw.
    using ProvenanceWriter = std::function<void(const QString& destination, ArtifactReuse::Kind kind,
                                                const QString& source, const QString& sampleName)>;

    // Copies the first candidate that exists (through links) to `destination`,
    // passing over candidates that are the destination itself, through
    // AtomicArtifactWriter::publishCopy(): the destination holds the old or
    // the whole new file, also after a crash, and the candidate stays.
    // When provenance kind, source and sample name are all given, the sidecar
    // is written (by `provenanceWriter`, else ArtifactReuse's writer); its
    // failure only fills `provenanceWarning`.
    // Throws FinalizationError (no candidate; the first existing one empty) or
    // PosixError from folder creation, copy or rename (temporary removed).
    static ExternalToolFinalizationResult copyFirstExistingNonEmptyResult(
        const QStringList& candidates, const QString& destination, PipelineArtifactKind kind,
        const std::optional<ArtifactReuse::Kind>& provenanceKind = std::nullopt,
        const std::optional<QString>& sourcePath = std::nullopt,
        const std::optional<QString>& sampleName = std::nullopt, const ProvenanceWriter& provenanceWriter = {});
};

} // namespace veltor
