#include "Models/RunHistoryStore.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/Logging.h"
#include "Services/Runtime/LossyJSONStorage.h"
#include "Services/Runtime/RunHistoryRetentionPolicy.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <mutex>

VELTOR_LOGGING_CATEGORY(lcRunHistory, "RunHistoryStore")

namespace veltor::RunHistoryStore {
namespace {

std::mutex& historyLock()
{
    static std::mutex lock;
    return lock;
}

QByteArray encode(const QList<RunRecord>& records)
{
    QJsonArray array;
    for (const RunRecord& record : records)
        array.append(record.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QList<RunRecord> persistUnlocked(const QList<RunRecord>& records, qint64 limit)
{
    const QList<RunRecord> kept = records.mid(0, RunHistoryRetentionPolicy::validatedLimit(limit));
    VeltorRuntime::writeAtomically(encode(kept), filePath());
    return kept;
}

} // namespace

QString filePath()
{
    const QStringList folders = VeltorRuntime::urls(QStandardPaths::GenericDataLocation);
    const QString support =
        folders.isEmpty() ? VeltorRuntime::homeDirectory() + QStringLiteral("/.local/share") : folders.first();
    const QString folder = support + QStringLiteral("/Veltor");
    QDir().mkpath(folder); // a failure shows when the file is written
    return folder + QStringLiteral("/run_history.json");
}

namespace {

struct StoredRecords {
    QList<RunRecord> records;
    int error = 0; // errno when the file is there but could not be read
};

StoredRecords readStored(const QString& path)
{
    FileQueries::FileContent content = FileQueries::readWholeFile(path, maximumFileBytes);
    if (content.error == EFBIG) {
        // Renamed, not copied: a copy would cost as much as the file is large.
        if (!LossyJSONStorage::moveCorruptFileAside(path, QDateTime::currentDateTimeUtc()))
            return {{}, EFBIG};
        return {};
    }
    if (content.error == ENOENT)
        return {};
    if (content.error != 0) {
        qCWarning(lcRunHistory).noquote()
            << QStringLiteral("Run-History nicht lesbar: ") + PosixError(content.error, path).errorDescription();
        return {{}, content.error};
    }

    LossyJSONStorage::ArrayResult<RunRecord> decoded = LossyJSONStorage::decodeArray<RunRecord>(content.bytes);
    if (decoded.complete)
        return {decoded.values};
    // Overwrite the damaged file only once a copy of it is safe.
    if (!LossyJSONStorage::preserveCorruptFile(path, QDateTime::currentDateTimeUtc()))
        return {decoded.values};
    try {
        VeltorRuntime::writeAtomically(encode(decoded.values), path);
    } catch (const std::exception&) {
        // The copy exists; the next write replaces the file anyway.
    }
    return {decoded.values};
}

} // namespace

QList<RunRecord> readRecords(const QString& path)
{
    return readStored(path).records;
}

QList<RunRecord> load(qint64 limit)
{
    std::lock_guard lock(historyLock());
    const QList<RunRecord> records = readRecords(filePath());
    if (records.isEmpty())
        return {};
    const QList<RunRecord> kept = records.mid(0, RunHistoryRetentionPolicy::validatedLimit(limit));
    if (kept.size() < records.size()) {
        try {
            persistUnlocked(kept, limit);
        } catch (const std::exception&) {
            // Shortened again at the next load or write.
        }
    }
    return kept;
}

QList<RunRecord> persist(const QList<RunRecord>& records, qint64 limit)
{
    std::lock_guard lock(historyLock());
    return persistUnlocked(records, limit);
}

QList<RunRecord> historyByPrepending(const RunRecord& record, const QList<RunRecord>& history, qint64 limit)
{
    QList<RunRecord> result;
    result.reserve(history.size() + 1);
    result.append(record);
    result.append(history);
    return result.mid(0, RunHistoryRetentionPolicy::validatedLimit(limit));
}

QList<RunRecord> append(const RunRecord& record, const QList<RunRecord>& /*current*/, qint64 limit)
{
    std::lock_guard lock(historyLock());
    const QString path = filePath();
    const StoredRecords stored = readStored(path);
    if (stored.error != 0)
        throw PosixError(stored.error, path);
    return persistUnlocked(historyByPrepending(record, stored.records, limit), limit);
}

} // namespace veltor::RunHistoryStore
