#include "Services/Tools/ToolFinder.h"

#include "Platform/FileQueries.h"

#include <QCollator>

#include <algorithm>

namespace veltor {
namespace {

namespace fq = FileQueries;

std::optional<QString> firstUsable(const QStringList& candidates, const QString& root, const ToolSearchScope& scope)
{
    for (const QString& candidate : candidates)
        if (ToolFinder::permitsManagedLookup(candidate, root) && ToolFinder::isUsablePicardJar(candidate, scope))
            return candidate;
    return std::nullopt;
}

std::optional<QString> searchCustomFolder(const QString& custom, const ToolSearchScope& scope)
{
    const QStringList candidates{fq::appending(custom, QStringLiteral("picard.jar")),
                                 fq::appending(custom, QStringLiteral("picard/picard.jar")),
                                 fq::appending(custom, QStringLiteral("conda/share/picard.jar"))};
    if (std::optional<QString> jar = firstUsable(candidates, custom, scope))
        return jar;
    return ToolFinder::findVersionedPicardJar(fq::appending(custom, QStringLiteral("conda/share")), custom, scope);
}

std::optional<QString> searchManagedFolders(const ToolSearchScope& scope)
{
    const QString root = fq::appending(scope.homeDirectory, QStringLiteral(".veltor"));
    const QString jar = fq::appending(root, QStringLiteral("conda/share/picard.jar"));
    if (ToolFinder::isUsablePicardJar(jar, scope))
        return jar;
    if (std::optional<QString> versioned =
            ToolFinder::findVersionedPicardJar(fq::appending(root, QStringLiteral("conda/share")), root, scope))
        return versioned;
    // Debian's jar is a link into the package's versioned jar; the package rule
    // judges the file it leads to.
    const QString packaged = fq::appending(scope.systemPackagePrefix, QStringLiteral("share/java/picard.jar"));
    if (ToolFinder::isTrustedSystemPackageFile(packaged, scope.systemPackagePrefix)
        && ToolFinder::isUsablePicardJar(fq::resolvingSymlinks(packaged), scope))
        return packaged;
    return std::nullopt;
}

} // namespace

std::optional<QString> ToolFinder::findPicard(const std::optional<QString>& customPath, const ToolSearchScope& scope)
{
    const QString custom = customPath.value_or(QString());
    if (scope.isIsolated() && custom.isEmpty())
        return std::nullopt;
    const QString key = QStringLiteral("picard:") + custom;
    if (const std::optional<CachedPath> cached = cacheGet(key))
        return cached->path;
    const std::optional<QString> jar =
        custom.isEmpty() ? searchManagedFolders(scope) : searchCustomFolder(custom, scope);
    cacheSet(key, jar);
    return jar;
}

std::optional<QString> ToolFinder::findVersionedPicardJar(const QString& shareFolder,
                                                          const std::optional<QString>& managedRoot,
                                                          const ToolSearchScope& scope)
{
    if (!permitsLookup(shareFolder, scope.runtime()))
        return std::nullopt;
    const std::optional<QStringList> names = fq::directoryEntries(shareFolder, false);
    if (!names)
        return std::nullopt;
    QStringList versioned;
    for (const QString& name : *names) {
        if (!name.startsWith(QStringLiteral("picard-")))
            continue;
        const std::optional<fq::ItemInfo> info = fq::entryInfo(fq::appending(shareFolder, name));
        if (info && info->directory)
            versioned.append(name);
    }
    // The order a file manager shows, newest first: picard-3.1.1 before
    // picard-2.27.5, picard-2.10 before picard-2.9.
    // Qt's collator ignores numeric mode for the C locale, which test and
    // service environments often run in; English orders these names the same way.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    collator.setNumericMode(true);
    std::sort(versioned.begin(), versioned.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) > 0; });
    for (const QString& name : versioned) {
        const QString candidate = fq::appending(shareFolder, name + QStringLiteral("/picard.jar"));
        if (managedRoot && !permitsManagedLookup(candidate, *managedRoot))
            continue;
        if (isUsablePicardJar(candidate, scope))
            return candidate;
    }
    return std::nullopt;
}

bool ToolFinder::isUsablePicardJar(const QString& path, const ToolSearchScope& scope)
{
    if (!permitsLookup(path, scope.runtime()))
        return false;
    const std::optional<fq::ItemInfo> info = fq::entryInfo(path);
    return info && info->regularFile && fq::isReadable(path) && info->size > 0;
}

} // namespace veltor
