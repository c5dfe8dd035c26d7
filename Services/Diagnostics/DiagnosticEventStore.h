#pragma once

#include "Services/Core/SerialQueue.h"
#include "Services/Diagnostics/DiagnosticCorrelation.h"
#include "Services/Diagnostics/RuntimeDiagnosticEvent.h"

#include <QMap>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace veltor {

// An append-only JSON-lines file of runtime events. Events are formed on the
// recording thread and written one at a time, in sequence order, on the store's
// serial queue "io.kestrix.Veltor.diagnostic-events"; the file (0600, in a 0700
// folder) is reopened for each event and never rotated.
//
// Recording never fails and never waits for the disk. At most `maximumPending`
// events are in flight and at most `maximumBytes` bytes are written; an event
// over a limit, and every event after a failed write, is dropped and counted.
// The first drop and the first write failure are reported through `onFailure`
// (called outside the store's lock, from the recording thread or the queue).
//
// Every member may be called from any thread. The destructor writes what is
// still queued.
class DiagnosticEventStore {
public:
    struct Status {
        quint64 dropped = 0;
        std::optional<QString> failure;
        bool operator==(const Status&) const = default;
    };

    using FailureReporter = std::function<void(const QString&)>;

    // ProcessDiagnosticLogger::reportWriteFailure: the activity log at level
    // error and the system log.
    static void reportFailure(const QString& message);

    // Touches no file; reads the monotonic clock as the store's origin.
    DiagnosticEventStore(QString fileURL, QString sessionID, qsizetype maximumPending, quint64 maximumBytes,
                         FailureReporter onFailure = &DiagnosticEventStore::reportFailure);
    DiagnosticEventStore(const DiagnosticEventStore&) = delete;
    DiagnosticEventStore& operator=(const DiagnosticEventStore&) = delete;

    const QString& fileURL() const { return m_fileURL; }
    const QString& sessionID() const { return m_sessionID; }

    // Cleans the fields, gives the event the next sequence number and queues its
    // write; or drops it (no sequence number) when the in-flight limit is reached
    // or a write has failed. Never throws.
    void record(const QString& event, const std::optional<DiagnosticCorrelation>& context,
                const QMap<QString, QString>& fields = {}) noexcept;

    // Returns once every event accepted before the call is written or has
    // failed; returns at once when called from a write on the queue itself.
    void flush();

    // The dropped count and the latest failure text.
    Status status() const;

    // The field map as it may be written: the first 40 keys in ascending
    // code-point order; a key that, lower-cased, contains "password", "token",
    // "secret", "authorization", "cookie", "genotype", "sequence",
    // "environment", "stdout", "stderr" or "commandline" is dropped (it still
    // counts toward the 40); keys are cut to 80 and values to 512 user-perceived
    // characters, and of keys that collapse to one prefix the later one wins.
    static QMap<QString, QString> safeFields(const QMap<QString, QString>& fields);

    static constexpr qsizetype maximumEventNameCharacters = 120;

private:
    void write(const RuntimeDiagnosticEvent& event);
    void writeOrFail(const RuntimeDiagnosticEvent& event) noexcept;

    const QString m_fileURL;
    const QString m_sessionID;
    const quint64 m_origin;
    const qsizetype m_maximumPending;
    const quint64 m_maximumBytes;
    const FailureReporter m_onFailure;

    mutable std::mutex m_lock;
    qsizetype m_pending = 0;
    quint64 m_dropped = 0;
    std::optional<QString> m_failure;
    quint64 m_sequence = 0;

    // Touched only on the queue.
    quint64 m_bytesWritten = 0;

    // Declared last: destroyed (after writing what is queued) while the fields
    // its writes use still exist.
    SerialQueue m_queue;
};

} // namespace veltor
