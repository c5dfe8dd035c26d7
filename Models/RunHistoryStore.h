#pragma once

#include "Models/RunRecord.h"

#include <QList>
#include <QString>

namespace veltor {

// The run history: "run_history.json" in the application-support folder
// "Veltor", a JSON array of RunRecord objects, newest first, at most as long as
// the limit (25, 50, 100, 250 or 500; any other limit counts as 100).
//
// One process-wide lock serialises every read-modify-write of the file, so two
// writers of this process cannot lose each other's records. The lock is not
// re-entrant. All functions may run on any thread; the file operations are short.
namespace RunHistoryStore {

// A history file larger than this is not read: 500 records with their captured
// run logs stay far below it. It is renamed aside ("<stem>.corrupt-<seconds>.json")
// and the history starts anew.
inline constexpr qint64 maximumFileBytes = 256 * 1024 * 1024;

// The history file (its folder is created when missing; a failure shows later,
// when writing).
QString filePath();

// The newest `limit` records. Records beyond the limit are removed from the
// file. Never throws: a missing or unreadable file reads as an empty history.
QList<RunRecord> load(qint64 limit);

// The records of the file at `path` that decode. When some do not, the damaged
// file is first copied aside ("<stem>.corrupt-<seconds>.json") and then
// replaced by the surviving records; without a copy it is left untouched. A
// FIFO, device or folder at `path` reads as no records at once and is neither
// read nor copied; a file over maximumFileBytes is renamed aside. Never throws.
// Called under the lock by load() and append().
QList<RunRecord> readRecords(const QString& path);

// Writes the newest `limit` of `records` as the history and returns them.
// Throws PosixError or IsolationError when the file cannot be written; the file
// is then unchanged.
QList<RunRecord> persist(const QList<RunRecord>& records, qint64 limit);

// `record` followed by `history`, cut to the limit. Pure.
QList<RunRecord> historyByPrepending(const RunRecord& record, const QList<RunRecord>& history, qint64 limit);

// Prepends `record` to the history as the file holds it (not to `current`,
// which is not consulted: another writer may have added records since), writes
// it and returns it. Throws as persist(), and PosixError without writing when
// something is at the path that cannot be read (a FIFO, device or folder, an
// unreadable file), so that nothing it may hold is overwritten.
QList<RunRecord> append(const RunRecord& record, const QList<RunRecord>& current, qint64 limit);

} // namespace RunHistoryStore

} // namespace veltor
