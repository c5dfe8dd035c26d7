#include "Services/Tools/KnownToolIssues.h"

#include <QRegularExpression>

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

std::optional<QString> brokenReason(const QString& package, const QString& versionOutput, const Table& issues)
{
    // The first dotted number of the output is the version ("fastp 0.23.2").
    static const QRegularExpression versionPattern(QStringLiteral(R"((?<![\d.])(\d+(?:\.\d+)+))"));
    const QRegularExpressionMatch match = versionPattern.match(versionOutput);
    if (!match.hasMatch())
        return std::nullopt;
    const QString version = match.captured(1);
    if (!issues.value(package).contains(version))
        return std::nullopt;
    return package + QStringLiteral(" ") + version
        + QStringLiteral(" ist als fehlerhaft bekannt und wird nicht verwendet.");
}

} // namespace veltor::KnownToolIssues
