#include "Services/Tools/ToolFinder.h"

#include "Platform/FileQueries.h"
#include "Services/SystemInterfaces/Haplogrep3ArchiveValidator.h"

namespace veltor {
namespace {

namespace fq = FileQueries;

// An HLA*LA executable (the wrapper, or the compiled program in "bin") whose
// install also holds the compiled program and the driver script.
bool isCompleteInstall(const QString& executable, const ToolSearchScope& scope)
{
    const QString folder = fq::parentPath(executable);
    const QString install = fq::lastComponent(folder) == u"bin" ? fq::parentPath(folder) : folder;
    const QString program = fq::appending(install, QStringLiteral("bin/HLA-LA"));
    const QString script = fq::appending(install, QStringLiteral("src/HLA-LA.pl"));
    const VeltorRuntimeContext& context = scope.runtime();
    return ToolFinder::permitsLookup(executable, context) && ToolFinder::permitsLookup(program, context)
        && ToolFinder::permitsLookup(script, context) && fq::isExecutableFile(executable)
        && fq::isExecutableFile(program) && fq::exists(script);
}

std::optional<QString> acceptedInstall(const QString& base,
                                       const std::optional<ManagedToolOwnedRoot::AllowedExternalSymlink>& allowed,
                                       const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    const QString candidate = fq::appending(base, QStringLiteral("HLA-LA/HLA-LA"));
    const bool accepted = ToolFinder::validManagedAdapterExecutable(
                              candidate, base, QStringLiteral("HLA-LA"), QStringLiteral("hla-la"),
                              [&] { return isCompleteInstall(candidate, scope); }, allowed, discovery, scope)
        && isCompleteInstall(candidate, scope);
    return accepted ? std::optional<QString>(candidate) : std::nullopt;
}

} // namespace

std::optional<QString> ToolFinder::findHLALA(const std::optional<QString>& refLibPath,
                                             const std::optional<QString>& customPath, bool includeSystemPaths,
                                             const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    const bool hasCustom = customPath && !customPath->isEmpty();
    if (scope.isIsolated() && !hasCustom)
        return std::nullopt;
    if (hasCustom) {
        // A legacy install in the custom folder may link its typing graph into
        // the reference library, where typing preparation puts it.
        std::optional<ManagedToolOwnedRoot::AllowedExternalSymlink> graphLink;
        if (refLibPath)
            graphLink = ManagedToolOwnedRoot::AllowedExternalSymlink{
                fq::appending(*customPath, QStringLiteral("HLA-LA/graphs/PRG_MHC_GRCh38_withIMGT")),
                fq::appending(*refLibPath, QStringLiteral("HLA-LA_PRG/PRG_MHC_GRCh38_withIMGT"))};
        return acceptedInstall(*customPath, graphLink, discovery, scope);
    }
    QStringList bases;
    if (includeSystemPaths)
        bases.append(fq::appending(scope.homeDirectory, QStringLiteral(".veltor")));
    if (refLibPath && !refLibPath->isEmpty())
        bases.append(*refLibPath);
    for (const QString& base : bases)
        if (std::optional<QString> found = acceptedInstall(base, std::nullopt, discovery, scope))
            return found;
    return std::nullopt;
}

bool ToolFinder::regularNonEmpty(const QString& path)
{
    const std::optional<fq::ItemInfo> target = fq::itemInfo(path);
    if (!target || target->directory)
        return false;
    const std::optional<fq::ItemInfo> entry = fq::entryInfo(path);
    return entry && !entry->symbolicLink && entry->regularFile && entry->size > 0;
}

bool ToolFinder::haplogrep3PayloadIsRegular(const QString& root)
{
    for (const char* name : {"haplogrep3", "haplogrep3.jar", "haplogrep3.yaml", "LICENSE"})
        if (!regularNonEmpty(fq::appending(root, QString::fromLatin1(name))))
            return false;
    return true;
}

bool ToolFinder::executableIsDirectlyOwned(const QString& executable, const QString& root)
{
    return fq::standardized(fq::appending(root, QStringLiteral("haplogrep3"))) == fq::standardized(executable)
        && fq::isExecutableFile(executable) && !Haplogrep3ArchiveValidator::isLink(executable);
}

} // namespace veltor
