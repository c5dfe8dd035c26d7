#include "Services/Tools/KnownToolIssues.h"

#include <algorithm>

namespace veltor::KnownToolIssues {
namespace {

QStringList brokenVersions(const QString& package, const Table& issues)
{
    QStringList versions = issues.value(package);
    std::sort(versions.begin(), versions.end());
    return versions;
}

} // namespace

const Table& table()
{
    static const Table issues;
    return issues;
}

QString excludedPackageSpec(const QString& package, const Table& issues)
{
    const QStringList versions = brokenVersions(package, issues);
    if (versions.isEmpty())
        return package;
    QStringList items;
    for (const QString& version : versions)
        items.append(QStringLiteral("!=") + version);
    return package + items.join(u',');
}

QString exclusionConstraintSuffix(const QString& package, const Table& issues)
{
    QString suffix;
    for (const QString& version : brokenVersions(package, issues))
        suffix += QStringLiteral(",!=") + version;
    return suffix;
}

} // namespace veltor::KnownToolIssues
