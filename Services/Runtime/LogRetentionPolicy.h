#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace veltor {

class DefaultsStore;

// Which session log files of the logs folder may be deleted. The activity log
// prunes with it at start-up and recognises its own files with the name tests.
// Stateless; every function may run on any thread and none throws.
namespace LogRetentionPolicy {

inline constexpr const char* defaultsKey = "logRetentionDays";
inline constexpr int defaultDays = 7;

// The days stored under "logRetentionDays": 7, 30, 90 or 365; 7 when the key is
// missing or holds anything else.
int configuredDays(const DefaultsStore& defaults);
// `days` when it is 7, 30, 90 or 365, otherwise 7.
int validatedDays(qint64 days);

// Whether `path` names a session log the program may prune: its file name begins
// with "veltor_" and ends with ".log", or with ".log." and a whole number > 0
// (a rotation segment).
bool isManagedSessionLog(const QString& path);

// Whether `path` is the running session's log or one of its numbered segments
// ("<sessionLog>.<n>", n > 0). Paths are compared after standardizing.
bool belongsToSession(const QString& path, const QString& sessionLog);

// The managed session logs directly in `folder` (hidden entries skipped) that
// are regular files (not links), do not belong to `currentLog`'s session, and
// were last modified (or, lacking that, created) strictly before `now` minus
// validatedDays(retentionDays) days. Oldest first, equal dates by path; standardized
// absolute paths. An unlistable folder gives an empty list; an entry that
// changes while the folder is read is skipped.
QStringList filesEligibleForPruning(const QString& folder, const QString& currentLog, qint64 retentionDays,
                                    const QDateTime& now);

} // namespace LogRetentionPolicy

} // namespace veltor
