#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// One stage of a streaming alignment run as the diagnostics summary shows it.
struct AlignmentPipelineDiagnosticStage {
    QString name;
    std::optional<qint32> exitCode;    // absent when the status line was not a number
    std::optional<QString> stderrTail; // the last characters of the stage's error output

    bool operator==(const AlignmentPipelineDiagnosticStage&) const = default;
    QJsonObject toJson() const;
    static AlignmentPipelineDiagnosticStage fromJson(const QJsonObject& object);
};

// "alignment-pipeline-diagnostic.json": which stage of a failed streaming run
// failed, with which status and with the end of its error output. Built from
// the raw files the diagnostic pipeline script leaves in its folder
// ("exit-statuses.txt", "stage-<i>.stderr").
struct AlignmentPipelineDiagnostic {
    static constexpr int currentSchemaVersion = 1;
    static constexpr qsizetype stderrTailCharacters = 12000;
    static constexpr auto fileName = "alignment-pipeline-diagnostic.json";

    int schemaVersion = currentSchemaVersion;
    QList<AlignmentPipelineDiagnosticStage> stages;

    bool operator==(const AlignmentPipelineDiagnostic&) const = default;
    QJsonObject toJson() const;
    static AlignmentPipelineDiagnostic fromJson(const QJsonObject& object);
    // Pretty-printed, keys sorted.
    QByteArray encoded() const;

    // The exit statuses of the status file's text: one entry per non-empty line
    // (any newline convention); a line that is not a decimal signed 32-bit
    // number, blanks included, gives none.
    static QList<std::optional<qint32>> parseExitStatuses(const QByteArray& text);
    // The summary of `folder`; none when the status file is missing or
    // unreadable or its line count differs from the stage names.
    static std::optional<AlignmentPipelineDiagnostic> collect(const QString& folder, const QStringList& stageNames);
    // collect() and an atomic write into the folder; never fails (nothing is
    // written when anything goes wrong).
    static void persist(const QString& folder, const QStringList& stageNames);
};

} // namespace veltor
