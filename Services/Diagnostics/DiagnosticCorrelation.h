#pragma once

#include "Services/Core/TaskLocal.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// Which workflow run, step and attempt a runtime event belongs to.
//
// The current correlation is a task-local value: the workflow engine opens a
// Scope around a whole run and around each step; the process runner reads
// current() when it starts a tool and hands it to the run's telemetry. Like every
// TaskLocal it does not cross threads by itself: capture current() before
// handing work to another thread and open a Scope with it there.
struct DiagnosticCorrelation {
    QString runID;
    std::optional<QString> stepID;
    std::optional<QString> attemptID;

    bool operator==(const DiagnosticCorrelation&) const = default;

    // {"runID": ..., "stepID": ..., "attemptID": ...}, absent ones left out.
    QJsonObject toJson() const;
    // Requires "runID"; throws JsonDecodeError.
    static DiagnosticCorrelation fromJson(const QJsonObject& object);

    using Context = TaskLocal<DiagnosticCorrelation>;
    using Scope = Context::Scope;
    // The correlation of the current stretch of work; none outside every Scope.
    static std::optional<DiagnosticCorrelation> current() { return Context::current(); }
};

} // namespace veltor
