#include "Services/Tools/ToolFinder.h"

#include "Platform/FileQueries.h"
#include "Services/QualityControl/SomalierManagedTool.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace veltor {
namespace {

namespace fq = FileQueries;

// conda's package records list every file of a package; a record far beyond
// this was not written by conda and is not read into memory.
constexpr qint64 maximumPackageRecordBytes = 32 * 1024 * 1024;

QString managedHome(const ToolSearchScope& scope)
{
    return fq::appending(scope.homeDirectory, QStringLiteral(".veltor"));
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool recordsVerifyBamID2(const QString& condaMeta)
{
    const std::optional<QStringList> names = fq::directoryEntries(condaMeta, true);
    if (!names)
        return false;
    for (const QString& name : *names) {
        if (!name.startsWith(QStringLiteral("verifybamid2-")) || !name.endsWith(QStringLiteral(".json")))
            continue;
        const std::optional<QByteArray> bytes =
            fq::readFile(fq::appending(condaMeta, name), maximumPackageRecordBytes + 1);
        if (!bytes || bytes->size() > maximumPackageRecordBytes)
            continue;
        const QJsonDocument record = QJsonDocument::fromJson(*bytes);
        if (record.isObject() && record.object().value(QStringLiteral("name")) == QStringLiteral("verifybamid2"))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> ToolFinder::findHaplogrep3(const std::optional<QString>& refLibPath,
                                                  const std::optional<QString>& customPath,
                                                  const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    QStringList roots;
    if (customPath && !customPath->isEmpty())
        roots.append(*customPath);
    else if (scope.isIsolated())
        return std::nullopt;
    else {
        if (refLibPath && !refLibPath->isEmpty())
            roots.append(*refLibPath);
        roots.append(managedHome(scope));
    }
    for (const QString& root : roots) {
        const QString folder = fq::appending(root, QStringLiteral("haplogrep3"));
        const QString executable = fq::appending(folder, QStringLiteral("haplogrep3"));
        // Under isolation a folder outside the readable roots is not even looked into.
        if (permitsLookup(executable, scope.runtime())
            && ManagedToolOwnedRoot::isValid(folder, root, QStringLiteral("haplogrep3"), QStringLiteral("haplogrep3"))
            && haplogrep3PayloadIsRegular(folder) && executableIsDirectlyOwned(executable, folder))
            return executable;
    }
    return std::nullopt;
}

std::optional<QString> ToolFinder::findVerifyBamID2(const std::optional<QString>& customPath,
                                                    const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    if (scope.isIsolated() && (!customPath || customPath->isEmpty()))
        return std::nullopt;
    const QString trimmed = customPath.value_or(QString()).trimmed();
    const QString base = trimmed.isEmpty() ? managedHome(scope) : trimmed;
    const QString conda = fq::appending(base, QStringLiteral("conda"));
    const QString condaMeta = fq::appending(conda, QStringLiteral("conda-meta"));
    const VeltorRuntimeContext& context = scope.runtime();
    if (!permitsLookup(condaMeta, context) || !permitsManagedLookup(condaMeta, base))
        return std::nullopt;
    if (!recordsVerifyBamID2(condaMeta))
        return std::nullopt;
    const QString resolvedConda = fq::standardized(fq::resolvingSymlinks(conda));
    for (const char* name : {"verifybamid2", "verifyBamID2", "VerifyBamID", "verifyBamID"}) {
        if (!discovery.mayContinue())
            return std::nullopt;
        const QString candidate = fq::appending(conda, QStringLiteral("bin/") + QString::fromLatin1(name));
        if (!permitsLookup(candidate, context) || !permitsManagedLookup(candidate, base))
            continue;
        if (!fq::isStrictlyBelow(fq::standardized(fq::resolvingSymlinks(candidate)), resolvedConda))
            continue;
        if (fq::isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> ToolFinder::findSomalier(const std::optional<QString>& customPath,
                                                const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    const QString custom = customPath.value_or(QString());
    if (scope.isIsolated() && isBlank(custom))
        return std::nullopt;
    const QString base = isBlank(custom) ? managedHome(scope) : custom;
    const QString key = QStringLiteral("somalier-managed:") + base;
    if (const std::optional<CachedPath> cached = cacheGet(key))
        return cached->path;
    const QString executable = fq::appending(base, QStringLiteral("conda/bin/somalier"));
    if (!permitsLookup(executable, scope.runtime()) || !permitsManagedLookup(executable, base))
        return std::nullopt; // refused, not a miss: nothing is cached
    std::optional<QString> found;
    if (SomalierManagedTool::isManagedInstallation(executable))
        found = fq::standardized(executable);
    cacheSet(key, found);
    return found;
}

} // namespace veltor
