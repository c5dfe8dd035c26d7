#include "Services/Runtime/LogRetentionPolicy.h"

#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/PathNames_p.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace veltor::LogRetentionPolicy {

int configuredDays(const DefaultsStore& defaults)
{
    const QString key = QString::fromLatin1(defaultsKey);
    if (!defaults.contains(key))
        return defaultDays;
    return validatedDays(defaults.integer(key));
}

int validatedDays(qint64 days)
{
    switch (days) {
    case 7:
    case 30:
    case 90:
    case 365: return int(days);
    default: return defaultDays;
    }
}

bool isManagedSessionLog(const QString& path)
{
    const QString name = detail::lastPathComponent(path);
    if (!name.startsWith(u"veltor_"))
        return false;
    if (name.endsWith(u".log"))
        return true;
    const std::optional<QString> extension = detail::pathExtension(name);
    if (!extension || detail::pathExtension(detail::deletingPathExtension(name)) != u"log")
        return false;
    const std::optional<qint64> segment = detail::wholeNumber(*extension);
    return segment && *segment > 0;
}

bool belongsToSession(const QString& path, const QString& sessionLog)
{
    const QString file = detail::standardizedPath(path);
    const QString session = detail::standardizedPath(sessionLog);
    if (file == session)
        return true;
    if (detail::deletingPathExtension(file) != session)
        return false;
    const std::optional<QString> extension = detail::pathExtension(detail::lastPathComponent(file));
    const std::optional<qint64> segment = extension ? detail::wholeNumber(*extension) : std::nullopt;
    return segment && *segment > 0;
}

QStringList filesEligibleForPruning(const QString& folder, const QString& currentLog, qint64 retentionDays,
                                    const QDateTime& now)
{
    const QDateTime cutoff = now.addSecs(-qint64(validatedDays(retentionDays)) * 86400);
    const QString session = detail::standardizedPath(currentLog);

    // Without QDir::Hidden, hidden entries are not listed.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    std::vector<std::pair<QDateTime, QString>> eligible;
    for (const QString& name : names) {
        const QString path = detail::standardizedPath(folder + u'/' + name);
        if (!isManagedSessionLog(path) || belongsToSession(path, session))
            continue;
        const QFileInfo info(path);
        // isSymLink() looks at the entry itself; isFile() is false for an entry
        // that is gone since the listing.
        if (info.isSymLink() || !info.isFile())
            continue;
        QDateTime date = info.lastModified();
        if (!date.isValid())
            date = info.birthTime();
        if (!date.isValid())
            continue;
        if (date < cutoff)
            eligible.emplace_back(date, path);
    }
    std::sort(eligible.begin(), eligible.end());
    QStringList result;
    result.reserve(qsizetype(eligible.size()));
    for (const auto& entry : eligible)
        result.append(entry.second);
    return result;
}

} // namespace veltor::LogRetentionPolicy
