#pragma once

#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Diagnostics/DiagnosticEventStore.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The process-wide runtime event log: one store per process, created on first
// use, writing "veltor_process_runtime_<session UUID>.jsonl" in the logs folder
// of the application-support folder (of the temporary folder when there is none).
// The one never-failing call through which any subsystem records a runtime
// event is record(). Every member may be called from any thread.
class RuntimeDiagnostics {
public:
    RuntimeDiagnostics() = delete;

    static constexpr qsizetype maximumPending = 2'048;
    static constexpr quint64 maximumBytes = 134'217'728; // 128 MiB

    // A random UUID, upper-case canonical text, fixed for the life of the process.
    static QString sessionID();
    // Created on first use (thread-safe) and never destroyed, so events recorded
    // while the process winds down are still accepted.
    static DiagnosticEventStore& store();

    // Records an event. Callers without a correlation of their own pass
    // DiagnosticCorrelation::current(). Returns at once; never fails.
    static void record(const QString& event, const std::optional<DiagnosticCorrelation>& context,
                       const QMap<QString, QString>& fields = {}) noexcept;
    static void flush();
    static DiagnosticEventStore::Status status();
    static QString fileURL();

    // The log file's location for the given folders: the first support folder,
    // else `temporaryFolder`, then "Veltor/logs/veltor_process_runtime_<session>.jsonl".
    static QString fileURLFor(const QStringList& supportFolders, const QString& temporaryFolder,
                              const QString& sessionID);
};

} // namespace veltor
