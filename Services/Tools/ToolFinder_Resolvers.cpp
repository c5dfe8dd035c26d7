#include "Services/Tools/ToolFinder.h"

#include "Platform/FileQueries.h"
#include "Services/HLA/AldyAdapter.h"
#include "Services/HLA/ExpansionHunterAdapter.h"
#include "Services/HLA/KILDAAdapter.h"
#include "Services/HLA/TelomereHunter2Adapter.h"

namespace veltor {
namespace {

namespace fq = FileQueries;

// What sets the four owned adapter tools apart; their search is the same.
struct OwnedAdapterTool {
    const char* child;            // the tool folder's name
    const char* toolID;           // what the ownership marker must name
    QStringList customCandidates; // appended to the custom folder, in order
    const char* homeSuffix;       // appended to the home folder
    const char* librarySuffix;    // appended to the reference library
    QStringList namesInFolder;    // inside a home or library tool folder, in order
    std::function<bool(const QString& installDir)> payloadIsComplete;
};

template <class Adapter> std::function<bool(const QString&)> adapterPayload()
{
    return [](const QString& installDir) { return Adapter{installDir}.validateInstalled().isEmpty(); };
}

const OwnedAdapterTool& kilda()
{
    static const OwnedAdapterTool tool{"KILDA",
                                       "kilda",
                                       {"/KILDA/KILDA", "/KILDA/bin/kilda.py"},
                                       "/.veltor/KILDA",
                                       "/KILDA",
                                       {"KILDA", "bin/kilda.py"},
                                       adapterPayload<KILDAAdapter>()};
    return tool;
}

const OwnedAdapterTool& aldy()
{
    // "/aldy" and "/conda/bin/aldy" lie outside the tool folder: they pass only
    // as links that resolve into it.
    static const OwnedAdapterTool tool{"Aldy",
                                       "aldy",
                                       {"/Aldy/aldy", "/aldy", "/conda/bin/aldy"},
                                       "/.veltor/Aldy",
                                       "/Aldy",
                                       {"aldy"},
                                       adapterPayload<AldyAdapter>()};
    return tool;
}

const OwnedAdapterTool& expansionHunter()
{
    static const OwnedAdapterTool tool{"ExpansionHunter",
                                       "expansionhunter",
                                       {"/ExpansionHunter/ExpansionHunter", "/ExpansionHunter/bin/ExpansionHunter",
                                        "/ExpansionHunter/expansionhunter"},
                                       "/.veltor/ExpansionHunter",
                                       "/ExpansionHunter",
                                       {"ExpansionHunter", "bin/ExpansionHunter", "expansionhunter"},
                                       adapterPayload<ExpansionHunterAdapter>()};
    return tool;
}

const OwnedAdapterTool& telomereHunter2()
{
    static const OwnedAdapterTool tool{"TelomereHunter2",
                                       "telomerehunter2",
                                       {"/TelomereHunter2/telomerehunter2", "/TelomereHunter2/bin/telomerehunter2"},
                                       "/.veltor/TelomereHunter2",
                                       "/TelomereHunter2",
                                       {"telomerehunter2", "bin/telomerehunter2", "env/bin/telomerehunter2"},
                                       adapterPayload<TelomereHunter2Adapter>()};
    return tool;
}

bool accepts(const OwnedAdapterTool& tool, const QString& candidate, const QString& base, const QString& toolFolder,
             const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    const QString child = QString::fromLatin1(tool.child);
    return ToolFinder::validManagedAdapterExecutable(
               candidate, base, child, QString::fromLatin1(tool.toolID),
               [&] { return tool.payloadIsComplete(toolFolder); }, std::nullopt, discovery, scope)
        && fq::isExecutableFile(candidate);
}

std::optional<QString> findOwnedAdapterTool(const OwnedAdapterTool& tool, const std::optional<QString>& refLibPath,
                                            const std::optional<QString>& customPath,
                                            const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    if (customPath && !customPath->isEmpty()) {
        // The custom folder replaces every other place, also for a tool that
        // lies only in the home folder or the reference library.
        const QString toolFolder = fq::appending(*customPath, QString::fromLatin1(tool.child));
        for (const QString& relative : tool.customCandidates) {
            const QString candidate = *customPath + relative;
            if (accepts(tool, candidate, *customPath, toolFolder, discovery, scope))
                return candidate;
        }
        return std::nullopt;
    }
    if (scope.isIsolated())
        return std::nullopt;
    QStringList roots{scope.homeDirectory + QString::fromLatin1(tool.homeSuffix)};
    if (refLibPath && !refLibPath->isEmpty())
        roots.append(*refLibPath + QString::fromLatin1(tool.librarySuffix));
    for (const QString& root : roots) {
        const QString base = fq::parentPath(root);
        for (const QString& name : tool.namesInFolder) {
            const QString candidate = fq::appending(root, name);
            if (accepts(tool, candidate, base, root, discovery, scope))
                return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

bool ToolFinder::validManagedAdapterExecutable(
    const QString& candidate, const QString& base, const QString& child, const QString& toolID,
    const std::function<bool()>& legacyPayload,
    const std::optional<ManagedToolOwnedRoot::AllowedExternalSymlink>& allowedExternalSymlink,
    const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    // Under isolation a candidate outside the readable roots is refused before
    // its folder is read at all.
    if (!permitsLookup(candidate, scope.runtime()))
        return false;
    // Every check is made on the tool folder, never on the candidate's own folder.
    const QString root = fq::appending(base, child);
    // A marked folder fails the legacy check at its marker, before any walk.
    const bool owned = ManagedToolOwnedRoot::isValid(root, base, child, toolID);
    if (!owned
        && !ManagedToolOwnedRoot::isValidatedLegacy(root, base, child, allowedExternalSymlink, legacyPayload,
                                                    discovery.shouldContinue, discovery.onLegacyEnumerationEntry))
        return false;
    const QString resolvedRoot = fq::standardized(fq::resolvingSymlinks(root));
    const QString resolvedCandidate = fq::standardized(fq::resolvingSymlinks(candidate));
    return fq::isStrictlyBelow(resolvedCandidate, resolvedRoot);
}

std::optional<QString> ToolFinder::findKILDA(const std::optional<QString>& refLibPath,
                                             const std::optional<QString>& customPath,
                                             const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    return findOwnedAdapterTool(kilda(), refLibPath, customPath, discovery, scope);
}

std::optional<QString> ToolFinder::findAldy(const std::optional<QString>& refLibPath,
                                            const std::optional<QString>& customPath,
                                            const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    return findOwnedAdapterTool(aldy(), refLibPath, customPath, discovery, scope);
}

std::optional<QString> ToolFinder::findExpansionHunter(const std::optional<QString>& refLibPath,
                                                       const std::optional<QString>& customPath,
                                                       const ToolDiscoveryContext& discovery,
                                                       const ToolSearchScope& scope)
{
    return findOwnedAdapterTool(expansionHunter(), refLibPath, customPath, discovery, scope);
}

std::optional<QString> ToolFinder::findTelomereHunter2(const std::optional<QString>& refLibPath,
                                                       const std::optional<QString>& customPath,
                                                       const ToolDiscoveryContext& discovery,
                                                       const ToolSearchScope& scope)
{
    return findOwnedAdapterTool(telomereHunter2(), refLibPath, customPath, discovery, scope);
}

} // namespace veltor
