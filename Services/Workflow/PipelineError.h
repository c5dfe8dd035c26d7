#pragma once

#include "Models/VeltorError.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"
#include "Services/Core/JsonCoding.h"

#include <QJsonObject>
#include <QString>

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltor {

// The one error in which the workflow engine judges a failed step: whatever a
// step throws is converted into it, and its case tells a failure from a
// cancellation. The texts are fixed German ones: they go into the step status,
// the run journal and the user's message alike, whatever the interface language.
class PipelineError final : public Error {
public:
    template <detail::CaseName Name> using TextCase = veltor::TextCase<Name>;

    // The tool's name.
    using MissingTool = TextCase<"missingTool">;
    // The reference's name.
    using MissingReference = TextCase<"missingReference">;
    // The input's name.
    using MissingInput = TextCase<"missingInput">;

    struct ProcessFailed {
        static constexpr std::string_view caseName = "processFailed";
        QString command;
        qint32 exitCode = 0;
        QString stderrText; // JSON key "stderr"; may be empty
        bool operator==(const ProcessFailed&) const = default;
        QJsonObject toJson() const;
        static ProcessFailed fromJson(const QJsonObject& object);
    };

    // A complete message.
    using StepFailed = TextCase<"stepFailed">;

    struct Cancelled {
        static constexpr std::string_view caseName = "cancelled";
        bool operator==(const Cancelled&) const = default;
        QJsonObject toJson() const { return {}; }
        static Cancelled fromJson(const QJsonObject&) { return {}; }
    };

    using Value = std::variant<MissingTool, MissingReference, MissingInput, ProcessFailed, StepFailed, Cancelled>;

    template <class Case>
    requires std::is_constructible_v<Value, Case&&> PipelineError(Case&& value) : m_value(std::forward<Case>(value)) {}

    // Converts what a step threw: a PipelineError stays as it is; the pipeline
    // command layer's and the shared error's cases map onto the matching ones;
    // a cancellation is `cancelled`; anything else is `stepFailed` with its message.
    static PipelineError from(const std::exception& error);
    static PipelineError from(const std::exception_ptr& error);

    const Value& value() const { return m_value; }
    std::string_view caseName() const { return veltor::caseName(m_value); }

    // The one-line technical description for the step status and the journal.
    QString errorDescription() const override;
    // What the user is shown when a workflow step fails; the process and step
    // failures carry no detail (that is in the log and the journal).
    QString userFacingWorkflowMessage() const;
    bool isCancellation() const override { return std::holds_alternative<Cancelled>(m_value); }

    QJsonObject toJson() const { return encodeCase(m_value); }
    static PipelineError fromJson(const QJsonValue& value) { return PipelineError(decodeCase<Value>(value)); }

    bool operator==(const PipelineError& other) const { return m_value == other.m_value; }

private:
    Value m_value;
};

} // namespace veltor
