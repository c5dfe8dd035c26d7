#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"
#include "Services/Core/JsonCoding.h"

#include <QJsonObject>
#include <QString>

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltor {

// The failures of the pipeline services; the workflow engine turns them into
// its own step error. A plain value, compared by case and payload.
class VeltorPipelineError final : public Error {
public:
    struct MissingInput {
        static constexpr std::string_view caseName = "missingInput";
        QString detail;
        bool operator==(const MissingInput&) const = default;
        QJsonObject toJson() const;
        static MissingInput fromJson(const QJsonObject& object);
    };

    struct MissingTool {
        static constexpr std::string_view caseName = "missingTool";
        QString detail;
        bool operator==(const MissingTool&) const = default;
        QJsonObject toJson() const;
        static MissingTool fromJson(const QJsonObject& object);
    };

    struct MissingReference {
        static constexpr std::string_view caseName = "missingReference";
        QString detail;
        bool operator==(const MissingReference&) const = default;
        QJsonObject toJson() const;
        static MissingReference fromJson(const QJsonObject& object);
    };

    struct CommandFailed {
        static constexpr std::string_view caseName = "commandFailed";
        QString command;
        qint32 exitCode = 0;
        QString stderrText; // JSON key "stderr"
        bool operator==(const CommandFailed&) const = default;
        QJsonObject toJson() const;
        static CommandFailed fromJson(const QJsonObject& object);
    };

    // What is invalid (a step identifier, a file) and why.
    struct InvalidArtifact {
        static constexpr std::string_view caseName = "invalidArtifact";
        QString detail;
        QString reason;
        bool operator==(const InvalidArtifact&) const = default;
        QJsonObject toJson() const;
        static InvalidArtifact fromJson(const QJsonObject& object);
    };

    struct Cancelled {
        static constexpr std::string_view caseName = "cancelled";
        bool operator==(const Cancelled&) const = default;
        QJsonObject toJson() const { return {}; }
        static Cancelled fromJson(const QJsonObject&) { return {}; }
    };

    using Value = std::variant<MissingInput, MissingTool, MissingReference, CommandFailed, InvalidArtifact, Cancelled>;

    // The reason the step cache gives when it cannot capture an output's provenance.
    static QString provenanceFailureReason() { return QStringLiteral("Output provenance could not be captured"); }

    template <class Case>
    requires std::is_constructible_v<Value, Case&&> VeltorPipelineError(Case&& value)
        : m_value(std::forward<Case>(value))
    {}

    const Value& value() const { return m_value; }
    std::string_view caseName() const { return veltor::caseName(m_value); }

    // "Eingabe fehlt: …", "Kommando fehlgeschlagen (2): … · …" and so on, in
    // the interface language.
    QString errorDescription() const override;
    bool isCancellation() const override { return std::holds_alternative<Cancelled>(m_value); }

    QJsonObject toJson() const { return encodeCase(m_value); }
    static VeltorPipelineError fromJson(const QJsonValue& value)
    {
        return VeltorPipelineError(decodeCase<Value>(value));
    }

    bool operator==(const VeltorPipelineError& other) const { return m_value == other.m_value; }

private:
    Value m_value;
};

} // namespace veltor
