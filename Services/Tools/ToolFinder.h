#pragma once

#include "Services/Suite/Foundation/ToolDescriptor.h"
#include "Services/SystemInterfaces/ManagedToolOwnedRoot.h"
#include "Services/Tools/T1KResolvedPaths.h"
#include "Services/Tools/ToolDiscoveryContext.h"
#include "Services/Tools/ToolInstallationSource.h"
#include "Services/Tools/ToolSearchScope.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace veltor {

// Finds the executables of external tools and decides where each kind may come
// from. A namespace of static operations over process-wide state (the lookup
// cache); no instances.
//
// - With a custom tools folder, every lookup searches only that folder, and a
//   file counts only when, links resolved, it lies inside it.
// - Without one, a managed tool (a catalogue entry of the conda environment or
//   an application-owned install) is taken from the managed prefix
//   "~/.veltor", under the same containment rule, and otherwise from the
//   distribution's packages ("/usr/bin/<name>" that resolves below "/usr", is
//   owned by root and writable by neither group nor others). Other tools are
//   looked for in the fixed system folders and finally through
//   "/usr/bin/which" (shellWhich).
// - Owned installs (KILDA, Aldy, ExpansionHunter, TelomereHunter2, T1K, HLA*LA,
//   Haplogrep 3) count only with a valid ownership marker or as validated
//   legacy folders; VerifyBamID2 and Somalier only with conda's package record.
// - Under test isolation nothing outside the readable test roots is touched,
//   and without a custom folder nothing is searched at all.
//
// Lookups never throw, log or report: an absent path means not found, also for
// refused, cancelled or isolated lookups; callers word any message. Paths
// handed out are the ones built from the configured folders, not the resolved
// ones. Every operation may run on any thread; the lookups block on the file
// system and belong on background threads. Each takes the search scope it
// works in (default: the process's own).
class ToolFinder {
public:
    ToolFinder() = delete;

    // --- Generic lookup -------------------------------------------------------

    // The path of the executable `name`, or none. Results, misses included, are
    // cached under "find:<name>:<customPath>" until invalidateCache(); a
    // cancelled or isolation-refused lookup leaves no entry. Names that are not
    // plain file names ("", ".", "..", anything with "/") are never found.
    static std::optional<QString> find(const QString& name, const std::optional<QString>& customPath = std::nullopt,
                                       const ToolDiscoveryContext& discovery = {},
                                       const ToolSearchScope& scope = ToolSearchScope::process());

    // The source of the first managed catalogue entry (conda or veltorAdapter)
    // listing `name` among its executable names, letter case ignored.
    static std::optional<ToolDescriptorSource> managedSource(const QString& name);
    static bool isManagedExecutable(const QString& name) { return managedSource(name).has_value(); }

    // The four folders searched below a custom tools folder, in order.
    static QStringList customSearchPaths(const QString& customPath);
    // The two managed folders below "<home>/.veltor", in order.
    static QStringList managedSearchPaths(const QString& homeDirectory);
    // The 13 folders searched for tools the application does not manage.
    static QStringList systemSearchPaths(const QString& homeDirectory);

    // Whether a lookup may look at `candidate` under `context`: always outside
    // isolation; isolated, only a path without ".." whose folder and whose
    // resolved self the context lets be read.
    static bool permitsLookup(const QString& candidate, const VeltorRuntimeContext& context);
    // Whether `candidate`, links resolved, is `root` (links resolved) or lies below it.
    static bool permitsManagedLookup(const QString& candidate, const QString& root);

    // Whether `path`, links resolved, is a regular file strictly below
    // `prefix`, owned by root and writable by neither group nor others: a file
    // only the distribution's package manager could have put there.
    static bool isTrustedSystemPackageFile(const QString& path, const QString& prefix);
    // isTrustedSystemPackageFile() and executable.
    static bool isSystemPackageExecutable(const QString& path, const QString& prefix);
    // Which trusted manager a path that find() returned for a managed tool comes
    // from: the managed environment when it lies in the managed root (the custom
    // folder, else "<home>/.veltor"), a system package when the package rule
    // holds for it; none otherwise.
    static std::optional<ToolInstallationSource>
    installationSource(const QString& path, const std::optional<QString>& customPath = std::nullopt,
                       const ToolSearchScope& scope = ToolSearchScope::process());

    // --- Shell lookup and version texts ----------------------------------------
    // Both start one short-lived child directly (not behind the supervisor, as
    // the leader of a process group of its own), block the calling thread until
    // it has ended and are meant for background threads. At the time limit the
    // child's group is asked to terminate, and killed 2 s later should it not.

    // The raw standard output of "/usr/bin/which <name>" (line break included)
    // when it exits with status 0 and prints valid UTF-8; none otherwise, under
    // isolation of `context` (nothing is started), and for names that are not
    // plain file names or would read as an option.
    static std::optional<QString> shellWhich(const QString& name,
                                             const VeltorRuntimeContext& context = VeltorRuntimeContext::current(),
                                             std::chrono::milliseconds timeLimit = std::chrono::seconds(10));

    // A short version text from what `path arguments...` prints (both streams,
    // bytes that are not UTF-8 replaced):
    // the first match of the version patterns (see versionFromOutput), else,
    // after an exit with status 0, a plausible first line. None for an absent,
    // refused or non-executable path (nothing is started). Under isolation the
    // child gets the prepared tool environment, else the application's own.
    static std::optional<QString> versionString(const std::optional<QString>& path, const QStringList& arguments,
                                                const VeltorRuntimeContext& context = VeltorRuntimeContext::current(),
                                                std::chrono::milliseconds timeLimit = std::chrono::seconds(15));
    // The version text of versionString() from a finished child's output and
    // exit status.
    static std::optional<QString> versionFromOutput(const QString& output, int exitStatus);

    // --- The lookup cache -----------------------------------------------------
    // One process-wide map from key to optional path (a stored none is a
    // remembered miss), guarded by one lock that each call holds only for itself.

    struct CachedPath {
        std::optional<QString> path;
    };
    // None when the key is not cached.
    static std::optional<CachedPath> cacheGet(const QString& key);
    static void cacheSet(const QString& key, const std::optional<QString>& path);
    // Forgets every entry. Called by whoever changes installed tools, before
    // detecting again.
    static void invalidateCache();

    // --- Picard ---------------------------------------------------------------

    // A usable "picard.jar": in the custom folder (directly, in "picard/", in
    // "conda/share/", or in the newest "conda/share/picard-*/"); without one,
    // in "~/.veltor/conda/share" the same way, then Debian's
    // "/usr/share/java/picard.jar" under the system package rule. Cached under
    // "picard:<customPath>"; under isolation without a custom folder none, uncached.
    static std::optional<QString> findPicard(const std::optional<QString>& customPath,
                                             const ToolSearchScope& scope = ToolSearchScope::process());
    // The jar of the newest "picard-*" folder in `shareFolder` (numeric-aware
    // order) that lies inside `managedRoot`, when given, and is usable.
    static std::optional<QString> findVersionedPicardJar(const QString& shareFolder,
                                                         const std::optional<QString>& managedRoot,
                                                         const ToolSearchScope& scope = ToolSearchScope::process());
    // Lookup permitted, a regular file itself (not a link), readable, not empty.
    static bool isUsablePicardJar(const QString& path, const ToolSearchScope& scope = ToolSearchScope::process());

    // --- Owned adapter tools --------------------------------------------------
    // Found only in an owned or validated legacy tool folder (below the custom
    // folder when set, else "~/.veltor" and then the reference library), and
    // only when executable. Not cached: every call reads the file system.

    static std::optional<QString> findKILDA(const std::optional<QString>& refLibPath,
                                            const std::optional<QString>& customPath,
                                            const ToolDiscoveryContext& discovery = {},
                                            const ToolSearchScope& scope = ToolSearchScope::process());
    static std::optional<QString> findAldy(const std::optional<QString>& refLibPath,
                                           const std::optional<QString>& customPath,
                                           const ToolDiscoveryContext& discovery = {},
                                           const ToolSearchScope& scope = ToolSearchScope::process());
    static std::optional<QString> findExpansionHunter(const std::optional<QString>& refLibPath,
                                                      const std::optional<QString>& customPath,
                                                      const ToolDiscoveryContext& discovery = {},
                                                      const ToolSearchScope& scope = ToolSearchScope::process());
    static std::optional<QString> findTelomereHunter2(const std::optional<QString>& refLibPath,
                                                      const std::optional<QString>& customPath,
                                                      const ToolDiscoveryContext& discovery = {},
                                                      const ToolSearchScope& scope = ToolSearchScope::process());

    // The shared decision of the owned-install resolvers: `candidate` belongs to
    // the tool folder `base`/`child`, which is owned (marker naming `toolID`) or
    // an unmarked legacy folder whose walk finds no escaping link and whose
    // `legacyPayload` check passes (an empty check fails); the lookup is
    // permitted; and the candidate, links resolved, lies strictly inside the
    // folder. Does not test that the candidate is executable.
    static bool validManagedAdapterExecutable(
        const QString& candidate, const QString& base, const QString& child, const QString& toolID,
        const std::function<bool()>& legacyPayload,
        const std::optional<ManagedToolOwnedRoot::AllowedExternalSymlink>& allowedExternalSymlink,
        const ToolDiscoveryContext& discovery, const ToolSearchScope& scope = ToolSearchScope::process());

    // --- HLA*LA and the plain-file tests ----------------------------------------

    // The wrapper "<X>/HLA-LA/HLA-LA" of an owned or legacy HLA*LA install whose
    // compiled program and driver script are present. With a custom folder only
    // it is searched (a legacy install there may link its typing graph into the
    // reference library); without, "~/.veltor" (when `includeSystemPaths`) and
    // then the reference library.
    static std::optional<QString> findHLALA(const std::optional<QString>& refLibPath,
                                            const std::optional<QString>& customPath, bool includeSystemPaths,
                                            const ToolDiscoveryContext& discovery = {},
                                            const ToolSearchScope& scope = ToolSearchScope::process());
    // An existing regular file, not a symbolic link, larger than 0 bytes.
    static bool regularNonEmpty(const QString& path);
    // The Haplogrep 3 payload ("haplogrep3", "haplogrep3.jar",
    // "haplogrep3.yaml", "LICENSE") in `root` all pass regularNonEmpty().
    static bool haplogrep3PayloadIsRegular(const QString& root);
    // `executable` is exactly <root>/haplogrep3, executable and not a link.
    static bool executableIsDirectlyOwned(const QString& executable, const QString& root);

    // --- Haplogrep 3, VerifyBamID2, Somalier -----------------------------------

    // "<R>/haplogrep3/haplogrep3" of an owned install (marker, payload, executable
    // not a link), R the custom folder alone, else the reference library and
    // then "~/.veltor". Not cached.
    static std::optional<QString> findHaplogrep3(const std::optional<QString>& refLibPath,
                                                 const std::optional<QString>& customPath,
                                                 const ToolDiscoveryContext& discovery = {},
                                                 const ToolSearchScope& scope = ToolSearchScope::process());
    // An executable in "<B>/conda/bin" (B the trimmed custom folder, else
    // "~/.veltor") when "<B>/conda/conda-meta" records the package
    // "verifybamid2". Not cached.
    static std::optional<QString> findVerifyBamID2(const std::optional<QString>& customPath,
                                                   const ToolDiscoveryContext& discovery = {},
                                                   const ToolSearchScope& scope = ToolSearchScope::process());
    // "<B>/conda/bin/somalier" (standardised) of a managed somalier install.
    // Cached under "somalier-managed:<B>".
    static std::optional<QString> findSomalier(const std::optional<QString>& customPath,
                                               const ToolDiscoveryContext& discovery = {},
                                               const ToolSearchScope& scope = ToolSearchScope::process());

    // --- T1K ------------------------------------------------------------------
    // Base folders: the custom folder, the reference library and (unless
    // isolated) "~/.veltor". A runner counts only inside an owned or legacy
    // "<base>/Tools/T1K" or an owned conda folder; index files only inside an
    // owned or legacy "<base>/T1K". Not cached.

    static std::optional<T1KResolvedPaths> resolveT1K(const std::optional<QString>& refLibPath,
                                                      const std::optional<QString>& customPath,
                                                      bool requiresCoordinates,
                                                      const ToolDiscoveryContext& discovery = {},
                                                      const ToolSearchScope& scope = ToolSearchScope::process());
    static std::optional<QString> findT1K(const std::optional<QString>& refLibPath,
                                          const std::optional<QString>& customPath, bool includeSystemPaths,
                                          const ToolDiscoveryContext& discovery = {},
                                          const ToolSearchScope& scope = ToolSearchScope::process());
    static std::optional<QString> findT1KKIRReference(const std::optional<QString>& refLibPath,
                                                      const std::optional<QString>& customPath,
                                                      const ToolDiscoveryContext& discovery = {},
                                                      const ToolSearchScope& scope = ToolSearchScope::process());
    static std::optional<QString> findT1KKIRCoordinate(const std::optional<QString>& refLibPath,
                                                       const std::optional<QString>& customPath,
                                                       const ToolDiscoveryContext& discovery = {},
                                                       const ToolSearchScope& scope = ToolSearchScope::process());
    static std::optional<QString> findT1KHLAReference(const std::optional<QString>& refLibPath,
                                                      const std::optional<QString>& customPath,
                                                      const ToolDiscoveryContext& discovery = {},
                                                      const ToolSearchScope& scope = ToolSearchScope::process());
    static std::optional<QString> findT1KHLACoordinate(const std::optional<QString>& refLibPath,
                                                       const std::optional<QString>& customPath,
                                                       const ToolDiscoveryContext& discovery = {},
                                                       const ToolSearchScope& scope = ToolSearchScope::process());
    // The first "<base>/<dir>/<name>" (bases in order, then `dirs`, then
    // `names`) that is permitted and a regular, non-empty file inside an owned
    // or legacy "<base>/T1K".
    static std::optional<QString> findT1KAsset(const QStringList& names, const QStringList& dirs,
                                               const std::optional<QString>& refLibPath,
                                               const std::optional<QString>& customPath,
                                               const ToolDiscoveryContext& discovery = {},
                                               const ToolSearchScope& scope = ToolSearchScope::process());
    // The folders the KIR and HLA index files are looked for in, in order.
    static const QStringList& t1kKIRFolders();
    static const QStringList& t1kHLAFolders();

    // Whether the runner belongs to an owned install below `base`: runner and
    // the script it starts inside an acceptable "<base>/Tools/T1K", or the
    // script inside an owned conda folder started by a runner there or in that
    // T1K folder.
    static bool t1kExecutableIsOwned(const QString& runner, const QString& base,
                                     const ToolSearchScope& scope = ToolSearchScope::process());
    // Whether "<base>/T1K" is owned, or a legacy folder holding all four index files.
    static bool t1kReferencesAreOwned(const QString& base);
    // `file`, links resolved, is `folder` or lies inside it, and is itself a
    // regular file (a link is not) larger than 0 bytes.
    static bool regularNonEmptyT1KAsset(const QString& file, const QString& folder);
};

} // namespace veltor
