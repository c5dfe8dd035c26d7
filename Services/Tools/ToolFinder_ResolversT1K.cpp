#include "Services/Tools/ToolFinder.h"

#include "Platform/FileQueries.h"
#include "Services/Tools/T1KRuntimeLayout.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace veltor {
namespace {

namespace fq = FileQueries;
using ManagedToolOwnedRoot::isValid;
using ManagedToolOwnedRoot::isValidatedLegacy;

const QStringList& referenceFiles()
{
    static const QStringList files{
        QStringLiteral("kiridx/kiridx_dna_seq.fa"), QStringLiteral("kiridx/kiridx_dna_coord.fa"),
        QStringLiteral("hlaidx/hlaidx_dna_seq.fa"), QStringLiteral("hlaidx/hlaidx_dna_coord.fa")};
    return files;
}

bool isGiven(const std::optional<QString>& folder)
{
    return folder && !folder->isEmpty();
}

QString resolved(const QString& path)
{
    return fq::standardized(fq::resolvingSymlinks(path));
}

bool liesInside(const QString& path, const QString& folder)
{
    return fq::isStrictlyBelow(resolved(path), resolved(folder));
}

// Under isolation a base outside the readable roots is not looked into at all.
bool mayLookInto(const QString& base, const ToolSearchScope& scope)
{
    return !scope.isIsolated() || scope.runtime().allowsReadOnlyAccess(fq::standardized(base));
}

std::optional<QString> findT1KReference(const QStringList& names, const QStringList& folders,
                                        const std::optional<QString>& refLibPath,
                                        const std::optional<QString>& customPath, const ToolDiscoveryContext& discovery,
                                        const ToolSearchScope& scope)
{
    return ToolFinder::findT1KAsset(names, folders, refLibPath, customPath, discovery, scope);
}

} // namespace

const QStringList& ToolFinder::t1kKIRFolders()
{
    static const QStringList folders{QStringLiteral("T1K/kiridx"), QStringLiteral("t1k/kiridx"),
                                     QStringLiteral("Tools/T1K/kiridx"), QStringLiteral("Tools/t1k/kiridx"),
                                     QStringLiteral("kiridx")};
    return folders;
}

const QStringList& ToolFinder::t1kHLAFolders()
{
    static const QStringList folders{QStringLiteral("T1K/hlaidx"),       QStringLiteral("t1k/hlaidx"),
                                     QStringLiteral("Tools/T1K/hlaidx"), QStringLiteral("Tools/t1k/hlaidx"),
                                     QStringLiteral("hlaidx"),           QStringLiteral("HLA"),
                                     QStringLiteral("T1K/hla")};
    return folders;
}

std::optional<T1KResolvedPaths> ToolFinder::resolveT1K(const std::optional<QString>& refLibPath,
                                                       const std::optional<QString>& customPath,
                                                       bool requiresCoordinates, const ToolDiscoveryContext& discovery,
                                                       const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    QStringList bases;
    if (isGiven(customPath))
        bases.append(*customPath);
    if (isGiven(refLibPath))
        bases.append(*refLibPath);
    if (!scope.isIsolated())
        bases.append(fq::appending(scope.homeDirectory, QStringLiteral(".veltor")));

    QSet<QString> examined; // one folder is examined once, whatever names it
    for (const QString& base : bases) {
        const QString root =
            fq::standardized(QDir::isAbsolutePath(base) ? base : QDir::current().absoluteFilePath(base));
        if (examined.contains(root) || !mayLookInto(root, scope))
            continue;
        examined.insert(root);

        std::optional<QString> runner;
        for (const char* relative : {"Tools/T1K/run-t1k", "T1K/run-t1k", "t1k/run-t1k", "run-t1k"}) {
            const QString candidate = fq::appending(root, QString::fromLatin1(relative));
            if (t1kExecutableIsOwned(candidate, root, scope)
                && T1KRuntimeLayout::validationIssues(candidate).isEmpty()) {
                runner = candidate;
                break;
            }
        }
        if (!runner)
            continue;

        const QString references = fq::appending(root, QStringLiteral("T1K"));
        T1KResolvedPaths paths{root,
                               *runner,
                               fq::appending(references, referenceFiles().at(0)),
                               fq::appending(references, referenceFiles().at(1)),
                               fq::appending(references, referenceFiles().at(2)),
                               fq::appending(references, referenceFiles().at(3))};
        QStringList required{paths.kirReference, paths.hlaReference};
        if (requiresCoordinates)
            required << paths.kirCoordinate << paths.hlaCoordinate;
        if (!t1kReferencesAreOwned(root))
            continue;
        const bool complete = std::all_of(required.cbegin(), required.cend(), [&](const QString& file) {
            return permitsLookup(file, scope.runtime()) && regularNonEmptyT1KAsset(file, references);
        });
        if (complete)
            return paths;
    }
    return std::nullopt;
}

std::optional<QString> ToolFinder::findT1K(const std::optional<QString>& refLibPath,
                                           const std::optional<QString>& customPath, bool includeSystemPaths,
                                           const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    QStringList bases;
    if (isGiven(customPath))
        bases.append(*customPath);
    if (includeSystemPaths && !scope.isIsolated())
        bases.append(fq::appending(scope.homeDirectory, QStringLiteral(".veltor")));
    if (isGiven(refLibPath))
        bases.append(*refLibPath);
    for (const QString& base : bases) {
        if (!mayLookInto(base, scope))
            continue;
        for (const char* relative :
             {"T1K/run-t1k", "t1k/run-t1k", "Tools/T1K/run-t1k", "Tools/t1k/run-t1k", "Tools/conda/bin/run-t1k",
              "Tools/conda/bin/t1k", "conda/bin/run-t1k", "conda/bin/t1k", "run-t1k", "t1k"}) {
            const QString candidate = fq::appending(base, QString::fromLatin1(relative));
            if (t1kExecutableIsOwned(candidate, base, scope))
                return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QString> ToolFinder::findT1KKIRReference(const std::optional<QString>& refLibPath,
                                                       const std::optional<QString>& customPath,
                                                       const ToolDiscoveryContext& discovery,
                                                       const ToolSearchScope& scope)
{
    return findT1KReference({QStringLiteral("kiridx_dna_seq.fa"), QStringLiteral("kiridx_dna_seq.fasta")},
                            t1kKIRFolders(), refLibPath, customPath, discovery, scope);
}

std::optional<QString> ToolFinder::findT1KKIRCoordinate(const std::optional<QString>& refLibPath,
                                                        const std::optional<QString>& customPath,
                                                        const ToolDiscoveryContext& discovery,
                                                        const ToolSearchScope& scope)
{
    return findT1KReference({QStringLiteral("kiridx_dna_coord.fa"), QStringLiteral("kiridx_dna_coord.fasta")},
                            t1kKIRFolders(), refLibPath, customPath, discovery, scope);
}

std::optional<QString> ToolFinder::findT1KHLAReference(const std::optional<QString>& refLibPath,
                                                       const std::optional<QString>& customPath,
                                                       const ToolDiscoveryContext& discovery,
                                                       const ToolSearchScope& scope)
{
    return findT1KReference({QStringLiteral("hlaidx_dna_seq.fa"), QStringLiteral("hlaidx_dna_seq.fasta"),
                             QStringLiteral("hla_dna_seq.fa"), QStringLiteral("hla_dna_seq.fasta")},
                            t1kHLAFolders(), refLibPath, customPath, discovery, scope);
}

std::optional<QString> ToolFinder::findT1KHLACoordinate(const std::optional<QString>& refLibPath,
                                                        const std::optional<QString>& customPath,
                                                        const ToolDiscoveryContext& discovery,
                                                        const ToolSearchScope& scope)
{
    return findT1KReference({QStringLiteral("hlaidx_dna_coord.fa"), QStringLiteral("hlaidx_dna_coord.fasta"),
                             QStringLiteral("hla_dna_coord.fa"), QStringLiteral("hla_dna_coord.fasta")},
                            t1kHLAFolders(), refLibPath, customPath, discovery, scope);
}

std::optional<QString> ToolFinder::findT1KAsset(const QStringList& names, const QStringList& dirs,
                                                const std::optional<QString>& refLibPath,
                                                const std::optional<QString>& customPath,
                                                const ToolDiscoveryContext& discovery, const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    QStringList bases;
    if (isGiven(customPath))
        bases.append(*customPath);
    if (isGiven(refLibPath))
        bases.append(*refLibPath);
    if (!scope.isIsolated())
        bases.append(fq::appending(scope.homeDirectory, QStringLiteral(".veltor")));
    for (const QString& base : bases) {
        if (!mayLookInto(base, scope) || !t1kReferencesAreOwned(base))
            continue;
        const QString references = fq::appending(base, QStringLiteral("T1K"));
        for (const QString& dir : dirs) {
            for (const QString& name : names) {
                const QString candidate = base + u'/' + dir + u'/' + name;
                if (permitsLookup(candidate, scope.runtime()) && regularNonEmptyT1KAsset(candidate, references))
                    return candidate;
            }
        }
    }
    return std::nullopt;
}

bool ToolFinder::t1kExecutableIsOwned(const QString& runner, const QString& base, const ToolSearchScope& scope)
{
    if (!permitsLookup(runner, scope.runtime()) || !fq::isExecutableFile(runner))
        return false;
    const QString tools = fq::appending(base, QStringLiteral("Tools"));
    const QString toolFolder = fq::appending(tools, QStringLiteral("T1K"));
    const bool acceptable = isValid(toolFolder, tools, QStringLiteral("T1K"), QStringLiteral("t1k"))
        || isValidatedLegacy(toolFolder, tools, QStringLiteral("T1K"), std::nullopt, [&] {
                                return fq::isExecutableFile(fq::appending(toolFolder, QStringLiteral("run-t1k")));
                            });
    const std::optional<QString> script = T1KRuntimeLayout::resolvedScript(runner);
    if (!script)
        return false;

    bool runnerInToolFolder = false;
    if (acceptable && liesInside(runner, toolFolder)) {
        if (liesInside(*script, toolFolder))
            return true;
        runnerInToolFolder = true; // a generated launcher that starts the conda runner
    }
    const std::pair<QString, QString> condaFolders[] = {{fq::appending(tools, QStringLiteral("conda")), tools},
                                                        {fq::appending(base, QStringLiteral("conda")), base}};
    for (const auto& [conda, condaBase] : condaFolders) {
        if (!isValid(conda, condaBase, QStringLiteral("conda"), QStringLiteral("conda")))
            continue;
        if (liesInside(*script, conda) && (liesInside(runner, conda) || runnerInToolFolder))
            return true;
    }
    return false;
}

bool ToolFinder::t1kReferencesAreOwned(const QString& base)
{
    const QString references = fq::appending(base, QStringLiteral("T1K"));
    if (isValid(references, base, QStringLiteral("T1K"), QStringLiteral("t1k")))
        return true;
    return isValidatedLegacy(references, base, QStringLiteral("T1K"), std::nullopt, [&] {
        for (const QString& file : referenceFiles())
            if (!regularNonEmptyT1KAsset(fq::appending(references, file), references))
                return false;
        return true;
    });
}

bool ToolFinder::regularNonEmptyT1KAsset(const QString& file, const QString& folder)
{
    const QString target = resolved(file);
    const QString root = resolved(folder);
    if (!fq::isWithin(target, root))
        return false;
    const std::optional<fq::ItemInfo> info = fq::entryInfo(file);
    return info && info->regularFile && info->size > 0;
}

} // namespace veltor
