#pragma once

#include "Services/Diagnostics/DiagnosticCorrelation.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// One line of the runtime event log: a short event of this process (session,
// operation, workflow step, artifact, child process) with its place in the
// session and a field map already cleaned by DiagnosticEventStore::safeFields.
struct RuntimeDiagnosticEvent {
    qint64 schemaVersion = 1;
    QString sessionID;
    // 1 for the process's first accepted event, then one more per accepted event.
    quint64 sequence = 0;
    // Wall-clock time of recording; written in UTC with whole seconds.
    QDateTime timestamp;
    // Milliseconds on the monotonic clock since the store was created.
    quint64 monotonicElapsedMilliseconds = 0;
    QString event;
    std::optional<DiagnosticCorrelation> context;
    QMap<QString, QString> fields;

    bool operator==(const RuntimeDiagnosticEvent&) const = default;

    // One compact JSON object with sorted keys, slashes not escaped, "timestamp"
    // as an ISO 8601 UTC date-time ("2024-05-01T12:00:00Z"), "context" left out
    // when absent and "fields" written even when empty. No line feed.
    QByteArray jsonLine() const;
};

} // namespace veltor
