#pragma once

#include "Services/Core/Error.h"
#include "Services/Core/JsonCoding.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltor {

// The failures that several areas share: a missing tool, reference or input, a
// failed external process, a missing output file, a failed validation, a
// cancelled operation, and further kinds of file, reference, alignment-file,
// panel and pipeline failures. A plain value: copyable, comparable by case and
// payload. Messages and recovery hints are the localised "veltorError.*" texts.
class VeltorError final : public Error {
public:
    // A case whose payload is one detail text (a name, a description or a
    // finished sentence, depending on the case).
    template <detail::CaseName Name> using TextCase = veltor::TextCase<Name>;

    // The tool or component that is missing, by name or description.
    using MissingTool = TextCase<"missingTool">;
    using MissingReference = TextCase<"missingReference">;
    using MissingInput = TextCase<"missingInput">;

    struct ProcessFailed {
        static constexpr std::string_view caseName = "processFailed";
        QString command;
        qint32 exitCode = 0; // exit status, or the number of the signal that ended the run
        QString stderrTail;  // the runner's output text, stored whole; the message shows its head
        bool operator==(const ProcessFailed&) const = default;
        QJsonObject toJson() const;
        static ProcessFailed fromJson(const QJsonObject& object);
    };

    // The expected output file that does not exist.
    struct ArtifactMissing {
        static constexpr std::string_view caseName = "artifactMissing";
        QUrl url;
        bool operator==(const ArtifactMissing&) const = default;
        QJsonObject toJson() const;
        static ArtifactMissing fromJson(const QJsonObject& object);
    };

    // A complete German sentence saying what is wrong.
    using ValidationFailed = TextCase<"validationFailed">;
    using ToolNotFound = TextCase<"toolNotFound">;

    struct ToolExecutionFailed {
        static constexpr std::string_view caseName = "toolExecutionFailed";
        QString name;
        qint64 exitCode = 0;
        QString stderrText; // JSON key "stderr"
        bool operator==(const ToolExecutionFailed&) const = default;
        QJsonObject toJson() const;
        static ToolExecutionFailed fromJson(const QJsonObject& object);
    };

    struct ToolTimeout {
        static constexpr std::string_view caseName = "toolTimeout";
        QString name;
        bool operator==(const ToolTimeout&) const = default;
        QJsonObject toJson() const;
        static ToolTimeout fromJson(const QJsonObject& object);
    };

    using ReferenceVeltorMissing = TextCase<"referenceVeltorMissing">;
    using ReferenceIndexMissing = TextCase<"referenceIndexMissing">;

    struct ReferenceBuildMismatch {
        static constexpr std::string_view caseName = "referenceBuildMismatch";
        QString expected;
        QString found;
        bool operator==(const ReferenceBuildMismatch&) const = default;
        QJsonObject toJson() const;
        static ReferenceBuildMismatch fromJson(const QJsonObject& object);
    };

    using FileNotFound = TextCase<"fileNotFound">;
    using FileReadError = TextCase<"fileReadError">;
    using FileWriteError = TextCase<"fileWriteError">;

    struct IoTimeout {
        static constexpr std::string_view caseName = "ioTimeout";
        QString device;
        QString operation;
        bool operator==(const IoTimeout&) const = default;
        QJsonObject toJson() const;
        static IoTimeout fromJson(const QJsonObject& object);
    };

    // Both amounts in the unit the raising area chooses.
    struct InsufficientDiskSpace {
        static constexpr std::string_view caseName = "insufficientDiskSpace";
        qint64 required = 0;
        qint64 available = 0;
        QString location;
        bool operator==(const InsufficientDiskSpace&) const = default;
        QJsonObject toJson() const;
        static InsufficientDiskSpace fromJson(const QJsonObject& object);
    };

    using BamIndexMissing = TextCase<"bamIndexMissing">;
    using CramReferenceMismatch = TextCase<"cramReferenceMismatch">;
    using BamHeaderCorrupted = TextCase<"bamHeaderCorrupted">;

    struct PipelineCrashed {
        static constexpr std::string_view caseName = "pipelineCrashed";
        qint64 exitCode = 0;
        QString phase;
        bool operator==(const PipelineCrashed&) const = default;
        QJsonObject toJson() const;
        static PipelineCrashed fromJson(const QJsonObject& object);
    };

    struct PipelineOOM {
        static constexpr std::string_view caseName = "pipelineOOM";
        QString phase;
        bool operator==(const PipelineOOM&) const = default;
        QJsonObject toJson() const;
        static PipelineOOM fromJson(const QJsonObject& object);
    };

    struct PipelineCancelled {
        static constexpr std::string_view caseName = "pipelineCancelled";
        QString phase;
        bool operator==(const PipelineCancelled&) const = default;
        QJsonObject toJson() const;
        static PipelineCancelled fromJson(const QJsonObject& object);
    };

    struct PanelDownloadFailed {
        static constexpr std::string_view caseName = "panelDownloadFailed";
        QString url;
        qint64 statusCode = 0;
        bool operator==(const PanelDownloadFailed&) const = default;
        QJsonObject toJson() const;
        static PanelDownloadFailed fromJson(const QJsonObject& object);
    };

    using PanelCorrupted = TextCase<"panelCorrupted">;
    using PanelBuildMismatch = TextCase<"panelBuildMismatch">;

    struct SnpNotFound {
        static constexpr std::string_view caseName = "snpNotFound";
        QString rsID;
        bool operator==(const SnpNotFound&) const = default;
        QJsonObject toJson() const;
        static SnpNotFound fromJson(const QJsonObject& object);
    };

    using HaplogrepFailed = TextCase<"haplogrepFailed">;
    using VepFailed = TextCase<"vepFailed">;
    // A finished message, shown unchanged.
    using Unknown = TextCase<"unknown">;

    struct Cancelled {
        static constexpr std::string_view caseName = "cancelled";
        bool operator==(const Cancelled&) const = default;
        QJsonObject toJson() const { return {}; }
        static Cancelled fromJson(const QJsonObject&) { return {}; }
    };

    using Value =
        std::variant<MissingTool, MissingReference, MissingInput, ProcessFailed, ArtifactMissing, ValidationFailed,
                     ToolNotFound, ToolExecutionFailed, ToolTimeout, ReferenceVeltorMissing, ReferenceIndexMissing,
                     ReferenceBuildMismatch, FileNotFound, FileReadError, FileWriteError, IoTimeout,
                     InsufficientDiskSpace, BamIndexMissing, CramReferenceMismatch, BamHeaderCorrupted, PipelineCrashed,
                     PipelineOOM, PipelineCancelled, PanelDownloadFailed, PanelCorrupted, PanelBuildMismatch,
                     SnpNotFound, HaplogrepFailed, VepFailed, Unknown, Cancelled>;

    // How many user-perceived characters of the output the two process messages show.
    static constexpr qsizetype processFailedOutputCharacters = 500;
    static constexpr qsizetype toolExecutionFailedOutputCharacters = 200;

    // Built from any case: throw VeltorError(VeltorError::MissingTool{u"bwa"_s}).
    template <class Case>
    requires std::is_constructible_v<Value, Case&&> VeltorError(Case&& value) : m_value(std::forward<Case>(value)) {}

    const Value& value() const { return m_value; }
    std::string_view caseName() const { return veltor::caseName(m_value); }

    // The message for the user, in the interface language.
    QString errorDescription() const override;
    // A hint for nine cases (installing tools, downloading references, ...); none otherwise.
    std::optional<QString> recoverySuggestion() const override;
    bool isCancellation() const override { return std::holds_alternative<Cancelled>(m_value); }

    // {"caseName": {payload}}; fromJson throws JsonDecodeError for an unknown
    // case or a payload of the wrong shape.
    QJsonObject toJson() const { return encodeCase(m_value); }
    static VeltorError fromJson(const QJsonValue& value) { return VeltorError(decodeCase<Value>(value)); }

    bool operator==(const VeltorError& other) const { return m_value == other.m_value; }

private:
    Value m_value;
};

} // namespace veltor
