#include "Services/Tools/ToolFinder.h"

#include "Platform/FileQueries.h"
#include "Services/Core/SerialQueue.h"
#include "Services/PipelineStatus/BrewPrefix.h"
#include "Services/Suite/Foundation/ToolRegistry.h"

#include <QHash>

#include <sys/stat.h>

namespace veltor {
namespace {

namespace fq = FileQueries;

Guarded<QHash<QString, std::optional<QString>>>& lookupCache()
{
    static Guarded<QHash<QString, std::optional<QString>>> cache;
    return cache;
}

// Tool names come from the catalogue and the resolvers; a name that is a path
// of its own could step out of every folder searched.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

std::optional<QString> firstExecutable(const QStringList& folders, const QString& name,
                                       const std::function<bool(const QString&)>& accepts)
{
    for (const QString& folder : folders) {
        const QString candidate = fq::appending(folder, name);
        if (accepts(candidate) && fq::isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> searchCustomFolder(const QString& name, const QString& customPath, const ToolSearchScope& scope)
{
    return firstExecutable(ToolFinder::customSearchPaths(customPath), name, [&](const QString& candidate) {
        return ToolFinder::permitsLookup(candidate, scope.runtime())
            && ToolFinder::permitsManagedLookup(candidate, customPath);
    });
}

std::optional<QString> searchManagedFolders(const QString& name, const ToolSearchScope& scope)
{
    const QString root = fq::appending(scope.homeDirectory, QStringLiteral(".veltor"));
    if (std::optional<QString> found =
            firstExecutable(ToolFinder::managedSearchPaths(scope.homeDirectory), name, [&](const QString& candidate) {
                return ToolFinder::permitsManagedLookup(candidate, root);
            }))
        return found;
    // The distribution's package manager is the other manager trusted to have
    // put a managed tool in place.
    const QString packaged = fq::appending(scope.systemPackagePrefix, QStringLiteral("bin/") + name);
    if (ToolFinder::isSystemPackageExecutable(packaged, scope.systemPackagePrefix))
        return packaged;
    return std::nullopt;
}

std::optional<QString> searchSystemFolders(const QString& name, const ToolSearchScope& scope)
{
    if (std::optional<QString> found = firstExecutable(ToolFinder::systemSearchPaths(scope.homeDirectory), name,
                                                       [](const QString&) { return true; }))
        return found;
    // Last resort for tools the application does not manage: wherever the
    // user's PATH has them.
    const std::optional<QString> which = ToolFinder::shellWhich(name, scope.runtime());
    if (!which)
        return std::nullopt;
    const QString path = which->trimmed();
    // A relative answer (PATH holding ".") would depend on the current folder.
    if (!path.startsWith(u'/') || !fq::isExecutableFile(path))
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> ToolFinder::find(const QString& name, const std::optional<QString>& customPath,
                                        const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    if (!discovery.mayContinue() || !isPlainFileName(name))
        return std::nullopt;
    const QString custom = customPath.value_or(QString());
    if (scope.isIsolated() && (custom.isEmpty() || !scope.runtime().allowsReadOnlyAccess(custom)))
        return std::nullopt; // refused, not a miss: nothing is cached

    const QString key = QStringLiteral("find:") + name + u':' + custom;
    if (const std::optional<CachedPath> cached = cacheGet(key))
        return cached->path;

    std::optional<QString> found;
    if (!custom.isEmpty())
        found = searchCustomFolder(name, custom, scope);
    else if (isManagedExecutable(name))
        found = searchManagedFolders(name, scope);
    else
        found = searchSystemFolders(name, scope);
    cacheSet(key, found);
    return found;
}

std::optional<ToolDescriptorSource> ToolFinder::managedSource(const QString& name)
{
    const QString lower = name.toLower();
    for (const ToolDescriptor& tool : ToolRegistry::catalogue()) {
        if (tool.source != ToolDescriptorSource::conda && tool.source != ToolDescriptorSource::veltorAdapter)
            continue;
        for (const QString& executable : tool.executableNames)
            if (executable.toLower() == lower)
                return tool.source;
    }
    return std::nullopt;
}

QStringList ToolFinder::customSearchPaths(const QString& customPath)
{
    return {fq::appending(customPath, QStringLiteral("conda/bin")),
            fq::appending(customPath, QStringLiteral("conda/lib/jvm/bin")),
            fq::appending(customPath, QStringLiteral("bin")), customPath};
}

QStringList ToolFinder::managedSearchPaths(const QString& homeDirectory)
{
    return {fq::appending(homeDirectory, QStringLiteral(".veltor/conda/bin")),
            fq::appending(homeDirectory, QStringLiteral(".veltor/conda/lib/jvm/bin"))};
}

QStringList ToolFinder::systemSearchPaths(const QString& homeDirectory)
{
    const QString& brew = brewPrefix();
    const auto home = [&](const char* relative) { return fq::appending(homeDirectory, QString::fromLatin1(relative)); };
    // With brew at /usr/local, rows 3/4 and 6/7 name one folder twice; the
    // second look is cheap and keeps the order the same on every machine.
    return {
        home(".veltor/conda/bin"),
        home(".veltor/conda/lib/jvm/bin"),
        brew + QStringLiteral("/bin"),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/bin"),
        brew + QStringLiteral("/sbin"),
        QStringLiteral("/usr/local/sbin"),
        home("miniconda3/bin"),
        home("miniconda3/envs/bioinfo/bin"),
        home("mambaforge/bin"),
        home("mambaforge/envs/bioinfo/bin"),
        home("anaconda3/bin"),
        brew + QStringLiteral("/Caskroom/miniconda/base/bin"),
    };
}

bool ToolFinder::permitsLookup(const QString& candidate, const VeltorRuntimeContext& context)
{
    if (!context.isIsolated())
        return true;
    if (fq::hasParentReference(candidate))
        return false;
    if (!context.allowsReadOnlyAccess(fq::parentPath(candidate)))
        return false;
    const QString resolved = fq::resolvingSymlinks(candidate);
    return !resolved.isEmpty() && context.allowsReadOnlyAccess(resolved);
}

bool ToolFinder::permitsManagedLookup(const QString& candidate, const QString& root)
{
    const QString resolvedRoot = fq::standardized(fq::resolvingSymlinks(fq::standardized(root)));
    const QString resolvedCandidate = fq::standardized(fq::resolvingSymlinks(candidate));
    return fq::isWithin(resolvedCandidate, resolvedRoot);
}

bool ToolFinder::isTrustedSystemPackageFile(const QString& path, const QString& prefix)
{
    const QString resolvedPrefix = fq::standardized(fq::resolvingSymlinks(prefix));
    const QString resolved = fq::standardized(fq::resolvingSymlinks(path));
    if (!fq::isStrictlyBelow(resolved, resolvedPrefix))
        return false;
    const std::optional<fq::ItemInfo> info = fq::entryInfo(resolved);
    return info && info->regularFile && info->owner == 0 && (info->mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ToolFinder::isSystemPackageExecutable(const QString& path, const QString& prefix)
{
    return isTrustedSystemPackageFile(path, prefix) && fq::isExecutableFile(path);
}

std::optional<ToolInstallationSource> ToolFinder::installationSource(const QString& path,
                                                                     const std::optional<QString>& customPath,
                                                                     const ToolSearchScope& scope)
{
    const QString root = customPath && !customPath->isEmpty()
        ? *customPath
        : fq::appending(scope.homeDirectory, QStringLiteral(".veltor"));
    if (permitsManagedLookup(path, root))
        return ToolInstallationSource::managedEnvironment;
    if (isTrustedSystemPackageFile(path, scope.systemPackagePrefix))
        return ToolInstallationSource::systemPackage;
    return std::nullopt;
}

std::optional<ToolFinder::CachedPath> ToolFinder::cacheGet(const QString& key)
{
    return lookupCache().withLock(
        [&](const QHash<QString, std::optional<QString>>& cache) -> std::optional<CachedPath> {
            const auto found = cache.constFind(key);
            if (found == cache.cend())
                return std::nullopt;
            return CachedPath{*found};
        });
}

void ToolFinder::cacheSet(const QString& key, const std::optional<QString>& path)
{
    lookupCache().withLock([&](QHash<QString, std::optional<QString>>& cache) { cache.insert(key, path); });
}

void ToolFinder::invalidateCache()
{
    lookupCache().withLock([](QHash<QString, std::optional<QString>>& cache) { cache.clear(); });
}

} // namespace veltor
