#pragma once

#include "Models/CalibrationRecord.h"

#include <QList>
#include <QMap>
#include <QString>

namespace veltor {

// The calibration log "cal.log" in the application-support folder "Veltor": an
// append-only text file with one tab-separated line per finished process (see
// CalibrationRecord), after a comment header that explains it to people and
// programs. The workflow engine records every step, the operation tracking every
// foreground operation; WeightCalibrator turns the lines into step weights.
//
// Lines are written one at a time, in call order, on the serial queue
// "io.kestrix.veltor.callog"; past 16,000,000 bytes the file is cut to its
// header and its last 100,000 data lines. Recording never reports an error: a
// failure at worst costs the line.
namespace CalibrationLog {

inline constexpr qint64 trimThresholdBytes = 16'000'000;
inline constexpr qsizetype linesKeptByTrim = 100'000;

// The log file (its folder is created when missing; a failure is ignored).
QString filePath();

// Formats the line now, on the caller's thread, and queues its writing; returns
// before it is written. Tabs in `type` become blanks; a negative or non-finite
// duration is written as 0.0; metrics are written in ascending key order, "-"
// when there are none. Callers pass categories, outcomes and metrics without
// tabs, line feeds, commas or equals signs.
void record(const QString& category, const QString& type, double durationSeconds, const QMap<QString, QString>& metrics,
            const QString& outcome);

// Waits until every line recorded before this call has been written.
void flush();

// Every record of the file, in file order; comment and malformed lines are
// skipped, an unreadable file gives none. Any thread; does not wait for queued
// lines.
QList<CalibrationRecord> records();

// The 38-line comment block the file starts with, each line ended by a line feed.
QString header();

// The data line `record()` writes for these values at `timestamp`, line feed included.
QString formatLine(const QString& timestamp, const QString& category, const QString& type, double durationSeconds,
                   const QMap<QString, QString>& metrics, const QString& outcome);

} // namespace CalibrationLog

} // namespace veltor
