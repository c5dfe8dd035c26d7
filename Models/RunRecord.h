#pragma once

#include "Models/RunType.h"
#include "Services/Pipeline/PipelineCommandPerformanceSummary.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace veltor {

// One finished workflow run or stand-alone analysis in the run history. An
// immutable value.
class RunRecord {
public:
    // Stores every field as given, except that the run log's home-folder paths
    // are replaced by "~" (redactLog), so the history holds no user name in paths.
    RunRecord(QUuid id, QDateTime date, QString sampleName, double durationSeconds, double avgBatchTimeSec,
              bool tempPathIsInternal, QString outcome, RunType runType, QString runLog,
              QList<PipelineCommandPerformanceSummary> performanceSummary, std::optional<QString> runId);

    const QUuid& id() const { return m_id; }
    // When the run finished.
    const QDateTime& date() const { return m_date; }
    const QString& sampleName() const { return m_sampleName; }
    double durationSeconds() const { return m_durationSeconds; }
    // Mean duration of one processing batch as the caller reports it (0: none).
    double avgBatchTimeSec() const { return m_avgBatchTimeSec; }
    // Whether the run's temporary folder was on an internal drive.
    bool tempPathIsInternal() const { return m_tempPathIsInternal; }
    // How the run ended, as its caller wrote it ("success", ...); see isSuccess().
    const QString& outcome() const { return m_outcome; }
    RunType runType() const { return m_runType; }
    const QString& runLog() const { return m_runLog; }
    const QList<PipelineCommandPerformanceSummary>& performanceSummary() const { return m_performanceSummary; }
    // The workflow run's identifier, when the record is of a workflow run.
    const std::optional<QString>& runId() const { return m_runId; }

    bool operator==(const RunRecord&) const = default;

    // Whether `outcome`, trimmed and lower-cased, is "success", "erfolg" or the
    // interface's word for success.
    bool isSuccess() const;
    // The interface's word for success when isSuccess(), else `outcome` as it is.
    QString outcomeLabel() const;
    // "dd.MM. HH:mm" in the local time zone.
    QString dateLabel() const;
    // "2h 2m", "1m 1s" or "59s" of the whole seconds of durationSeconds.
    QString durationLabel() const;

    // Every key, "runId" only when present; "date" as seconds since 2001-01-01.
    QJsonObject toJson() const;
    // "id", "date", "sampleName", "durationSeconds" and "outcome" are required
    // (JsonDecodeError otherwise); every other key that is missing or unreadable
    // takes its default (0, false, alignment, "", no summaries, no run id). The
    // run log is taken as stored.
    static RunRecord fromJson(const QJsonObject& object);

    // `log` with each occurrence of the user's home folder (the runtime's, and
    // the platform's when it differs) replaced by "~".
    static QString redactLog(const QString& log);
    // The same for the given home folders. An occurrence counts only as a whole
    // path: "/home/al" is not replaced inside "/home/alice" or "/x/home/al". "/"
    // and empty entries are ignored.
    static QString redactLog(const QString& log, const QStringList& homeDirectories);

private:
    QUuid m_id;
    QDateTime m_date;
    QString m_sampleName;
    double m_durationSeconds;
    double m_avgBatchTimeSec;
    bool m_tempPathIsInternal;
    QString m_outcome;
    RunType m_runType;
    QString m_runLog;
    QList<PipelineCommandPerformanceSummary> m_performanceSummary;
    std::optional<QString> m_runId;
};

} // namespace veltor
