#pragma once

#include "Services/Artifacts/ArtifactIndexPage.h"
#include "Services/Artifacts/ArtifactIndexQuery.h"
#include "Services/Artifacts/VeltorArtifactRecord.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <mutex>

namespace veltor {

// The artifact library's records in memory, by identifier; a later record
// with an identifier already held replaces the earlier one. Thread-safe: each
// operation runs alone, so a search sees the records before or after a
// replacement, never a mixture.
class ArtifactIndex {
public:
    ArtifactIndex() = default;
    explicit ArtifactIndex(const QList<VeltorArtifactRecord>& records);

    void replace(const QList<VeltorArtifactRecord>& records);

    // The records that pass every filter of `query`, newest run first (no
    // date: last), equal dates by path in natural order (case-insensitive,
    // digit runs by value: run2 before run10); then the page: offset clamped
    // to 0..matches, limit at least 1.
    ArtifactIndexPage search(const ArtifactIndexQuery& query) const;

    qsizetype size() const;

    // Natural order of paths as the search uses it: <0, 0 or >0.
    static int comparePaths(const QString& left, const QString& right);

private:
    mutable std::mutex m_mutex;
    QHash<QUuid, VeltorArtifactRecord> m_recordsByID;
};

} // namespace veltor
