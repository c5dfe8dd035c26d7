#include "Services/Workflow/PipelineError.h"

#include "Models/VeltorError.h"
#include "Services/Pipeline/VeltorPipelineError.h"

namespace veltor {
namespace {

template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

const QString separator = QStringLiteral(" \u00B7 ");

PipelineError fromPipelineLayer(const VeltorPipelineError& error)
{
    return std::visit(
        Overloaded{
            [](const VeltorPipelineError::MissingInput& c) -> PipelineError {
                return PipelineError::MissingInput{c.detail};
            },
            [](const VeltorPipelineError::MissingTool& c) -> PipelineError {
                return PipelineError::MissingTool{c.detail};
            },
            [](const VeltorPipelineError::MissingReference& c) -> PipelineError {
                return PipelineError::MissingReference{c.detail};
            },
            [](const VeltorPipelineError::CommandFailed& c) -> PipelineError {
                return PipelineError::ProcessFailed{c.command, c.exitCode, c.stderrText};
            },
            [](const VeltorPipelineError::InvalidArtifact& c) -> PipelineError {
                return PipelineError::StepFailed{QStringLiteral("Artefakt ungültig: ") + c.detail + separator
                                                 + c.reason};
            },
            [](const VeltorPipelineError::Cancelled&) -> PipelineError { return PipelineError::Cancelled{}; },
        },
        error.value());
}

PipelineError fromShared(const VeltorError& error)
{
    if (const auto* c = std::get_if<VeltorError::MissingTool>(&error.value()))
        return PipelineError::MissingTool{c->detail};
    if (const auto* c = std::get_if<VeltorError::MissingReference>(&error.value()))
        return PipelineError::MissingReference{c->detail};
    if (const auto* c = std::get_if<VeltorError::MissingInput>(&error.value()))
        return PipelineError::MissingInput{c->detail};
    if (const auto* c = std::get_if<VeltorError::ProcessFailed>(&error.value()))
        return PipelineError::ProcessFailed{c->command, c->exitCode, c->stderrTail};
    if (std::holds_alternative<VeltorError::Cancelled>(error.value()))
        return PipelineError::Cancelled{};
    // pipelineCancelled names a phase that failed to finish, not the user's
    // cancel: it stays a step failure.
    return PipelineError::StepFailed{error.errorDescription()};
}

} // namespace

QJsonObject PipelineError::ProcessFailed::toJson() const
{
    return {{QStringLiteral("command"), command},
            {QStringLiteral("exitCode"), exitCode},
            {QStringLiteral("stderr"), stderrText}};
}

PipelineError::ProcessFailed PipelineError::ProcessFailed::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("command")),
            static_cast<qint32>(json::integer(object, QStringLiteral("exitCode"))),
            json::string(object, QStringLiteral("stderr"))};
}

PipelineError PipelineError::from(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const PipelineError*>(&error))
        return *own;
    if (const auto* layer = dynamic_cast<const VeltorPipelineError*>(&error))
        return fromPipelineLayer(*layer);
    if (const auto* shared = dynamic_cast<const VeltorError*>(&error))
        return fromShared(*shared);
    // The process runner and every cooperative check throw CancellationError:
    // a step stopped that way was cancelled, not failed.
    if (const auto* ours = dynamic_cast<const Error*>(&error); ours && ours->isCancellation())
        return Cancelled{};
    return StepFailed{describeError(error)};
}

PipelineError PipelineError::from(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return from(e);
    } catch (...) {
        return StepFailed{describeError(error)};
    }
}

QString PipelineError::errorDescription() const
{
    return std::visit(Overloaded{
                          [](const MissingTool& c) { return QStringLiteral("Tool fehlt: ") + c.detail; },
                          [](const MissingReference& c) { return QStringLiteral("Referenz fehlt: ") + c.detail; },
                          [](const MissingInput& c) { return QStringLiteral("Eingabe fehlt: ") + c.detail; },
                          [](const ProcessFailed& c) {
                              QString text =
                                  QStringLiteral("Kommando fehlgeschlagen (%1): %2").arg(c.exitCode).arg(c.command);
                              if (!c.stderrText.isEmpty())
                                  text += separator + c.stderrText;
                              return text;
                          },
                          [](const StepFailed& c) { return c.detail; },
                          [](const Cancelled&) { return QStringLiteral("Vorgang abgebrochen."); },
                      },
                      m_value);
}

QString PipelineError::userFacingWorkflowMessage() const
{
    return std::visit(
        Overloaded{
            [](const MissingTool& c) {
                return QStringLiteral("Workflow-Schritt fehlgeschlagen: Tool fehlt (") + c.detail
                    + QStringLiteral("). Bitte Tool-Pfade und Installation prüfen.");
            },
            [](const MissingReference& c) {
                return QStringLiteral("Workflow-Schritt fehlgeschlagen: Referenz fehlt (") + c.detail
                    + QStringLiteral("). Bitte Referenzbibliothek prüfen.");
            },
            [](const MissingInput& c) {
                return QStringLiteral("Workflow-Schritt fehlgeschlagen: Eingabe fehlt (") + c.detail
                    + QStringLiteral("). Bitte Eingabedateien prüfen.");
            },
            [](const ProcessFailed&) {
                return QStringLiteral("Workflow-Schritt fehlgeschlagen. Details stehen im Protokoll; bitte "
                                      "Tool-Pfade, Eingaben und Referenzen prüfen.");
            },
            [](const StepFailed&) {
                return QStringLiteral("Workflow-Schritt fehlgeschlagen. Details stehen im Protokoll; bitte "
                                      "Eingaben, Referenzen und Schreibrechte prüfen.");
            },
            [](const Cancelled&) { return QStringLiteral("Vorgang abgebrochen."); },
        },
        m_value);
}

} // namespace veltor
