#pragma once

#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace veltor {

// One data line of the calibration log: when a process ended, what it was, how
// long it took, a few metrics of its input, and how it ended. Immutable.
struct CalibrationRecord {
    QString timestamp{}; // as written (ISO 8601, UTC)
    QString category{};  // "workflow-step", "operation", ...
    QString type{};      // a step kind's raw value, an operation's tag, ...
    double durationSeconds = 0;
    QMap<QString, QString> metrics{};
    QString outcome{}; // "success", "failed", "cancelled"

    bool operator==(const CalibrationRecord&) const = default;

    // Exactly "success" in any letter case; no trimming.
    bool isSuccess() const { return outcome.toLower() == u"success"; }

    // The record of one line: six tab-separated fields (more are ignored), the
    // fourth a finite number, the fifth "-" or "key=value" pieces joined by ",".
    // None for a blank or "#" comment line and for anything malformed.
    static std::optional<CalibrationRecord> fromLine(QStringView line);
};

} // namespace veltor
