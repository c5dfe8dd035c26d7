#include "Services/Artifacts/ArtifactIndex.h"

#include "Platform/FileQueries.h"

#include <algorithm>

namespace veltor {

namespace {

QHash<QUuid, VeltorArtifactRecord> byID(const QList<VeltorArtifactRecord>& records)
{
    QHash<QUuid, VeltorArtifactRecord> map;
    map.reserve(records.size());
    for (const VeltorArtifactRecord& record : records)
        map.insert(record.id, record);
    return map;
}

bool matches(const VeltorArtifactRecord& record, const ArtifactIndexQuery& query, const QString& needle)
{
    if (query.sampleID && record.sampleID != query.sampleID)
        return false;
    if (query.runID && record.runID != query.runID)
        return false;
    if (!query.kinds.isEmpty() && !query.kinds.contains(record.kind))
        return false;
    if (!query.statuses.empty() && !query.statuses.contains(record.status))
        return false;
    if (needle.isEmpty())
        return true;
    QStringList parts;
    for (const std::optional<QString>& part :
         {record.sampleID, record.runID, std::optional<QString>(record.kind),
          std::optional<QString>(FileQueries::lastComponent(record.path)), record.tool, record.note}) {
        if (part)
            parts.append(*part);
    }
    if (parts.join(u' ').toLower().contains(needle))
        return true;
    return std::any_of(record.tags.begin(), record.tags.end(),
                       [&needle](const QString& tag) { return tag.toLower().contains(needle); });
}

qsizetype digitRunEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && text[from].isDigit())
        ++from;
    return from;
}

} // namespace

ArtifactIndex::ArtifactIndex(const QList<VeltorArtifactRecord>& records) : m_recordsByID(byID(records))
{}

void ArtifactIndex::replace(const QList<VeltorArtifactRecord>& records)
{
    QHash<QUuid, VeltorArtifactRecord> map = byID(records);
    const std::lock_guard lock(m_mutex);
    m_recordsByID.swap(map);
}

qsizetype ArtifactIndex::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_recordsByID.size();
}

int ArtifactIndex::comparePaths(const QString& left, const QString& right)
{
    const QStringView a(left);
    const QStringView b(right);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype endA = digitRunEnd(a, i);
            const qsizetype endB = digitRunEnd(b, j);
            qsizetype startA = i;
            qsizetype startB = j;
            while (startA + 1 < endA && a[startA] == u'0')
                ++startA;
            while (startB + 1 < endB && b[startB] == u'0')
                ++startB;
            const qsizetype lengthA = endA - startA;
            const qsizetype lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            if (const int order = a.mid(startA, lengthA).compare(b.mid(startB, lengthB)); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        const char32_t x = QChar::toCaseFolded(a[i].unicode());
        const char32_t y = QChar::toCaseFolded(b[j].unicode());
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal but for case or leading zeros: still a total order.
    return left.compare(right);
}

ArtifactIndexPage ArtifactIndex::search(const ArtifactIndexQuery& query) const
{
    const QString needle = query.text.trimmed().toLower();
    QList<VeltorArtifactRecord> passing;
    {
        const std::lock_guard lock(m_mutex);
        for (const VeltorArtifactRecord& record : m_recordsByID) {
            if (matches(record, query, needle))
                passing.append(record);
        }
    }
    std::sort(passing.begin(), passing.end(), [](const VeltorArtifactRecord& l, const VeltorArtifactRecord& r) {
        if (l.createdAt != r.createdAt) {
            if (!l.createdAt || !r.createdAt)
                return bool(l.createdAt);
            if (*l.createdAt != *r.createdAt)
                return *l.createdAt > *r.createdAt;
        }
        if (const int order = comparePaths(l.path, r.path); order != 0)
            return order < 0;
        // Same date and path (two outputs of one run at one place): by
        // identifier, so pages never overlap.
        return l.id < r.id;
    });
    ArtifactIndexPage page;
    const qint64 total = passing.size();
    page.totalCount = total;
    page.offset = std::clamp<qint64>(query.offset, 0, total);
    page.limit = std::max<qint64>(query.limit, 1);
    const qint64 end = std::min(page.offset + std::min(page.limit, total), total);
    page.records = passing.mid(page.offset, end - page.offset);
    return page;
}

} // namespace veltor
