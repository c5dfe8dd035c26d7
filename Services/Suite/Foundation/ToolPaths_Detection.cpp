#include "Services/Suite/Foundation/ToolPaths.h"

#include "Platform/FileQueries.h"
#include "Services/ProteinFASTA/VEPManagedTool.h"
#include "Services/Tools/ToolFinder.h"

namespace veltor {
namespace {

std::optional<QString> findVEP(const std::optional<QString>& customPath, const ToolDiscoveryContext& discovery,
                               const ToolSearchScope& scope)
{
    if (!discovery.mayContinue())
        return std::nullopt;
    const bool hasCustom = customPath && !customPath->isEmpty();
    if (scope.isIsolated() && !hasCustom)
        return std::nullopt;
    const QString root =
        hasCustom ? *customPath : FileQueries::appending(scope.homeDirectory, QStringLiteral(".veltor"));
    if (scope.isIsolated() && !scope.runtime().allowsReadOnlyAccess(root))
        return std::nullopt;
    return VEPManagedTool::executable(root);
}

} // namespace

ToolPaths ToolPaths::detected(const std::optional<QString>& customPath, const std::optional<QString>& refLibPath,
                              const std::function<bool()>& shouldContinue, const std::function<void()>& onStart,
                              const std::function<void()>& onLegacyEnumerationEntry, const ToolSearchScope& scope)
{
    if (onStart)
        onStart();
    const ToolDiscoveryContext discovery{shouldContinue, onStart, onLegacyEnumerationEntry};
    const auto find = [&](const char* name) {
        return ToolFinder::find(QString::fromLatin1(name), customPath, discovery, scope);
    };

    ToolPaths paths;
    paths.samtools = find("samtools");
    paths.bcftools = find("bcftools");
    paths.tabix = find("tabix");
    paths.bgzip = find("bgzip");
    paths.bwa = find("bwa");
    paths.minimap2 = find("minimap2");
    paths.fastp = find("fastp");
    paths.fastqc = find("fastqc");
    paths.java = find("java");
    paths.python3 = find("python3");
    paths.picardBin = find("picard");
    paths.picardJar = ToolFinder::findPicard(customPath, scope);
    paths.sambamba = find("sambamba");
    paths.mosdepth = find("mosdepth");
    paths.kallisto = find("kallisto");
    paths.bedtools = find("bedtools");
    paths.pigz = find("pigz");
    paths.haplogrep3 = ToolFinder::findHaplogrep3(refLibPath, customPath, discovery, scope);
    paths.hlaLa = ToolFinder::findHLALA(refLibPath, customPath, true, discovery, scope);
    paths.nextflow = find("nextflow");
    paths.jellyfish = find("jellyfish");
    paths.kilda = ToolFinder::findKILDA(refLibPath, customPath, discovery, scope);
    paths.aldy = ToolFinder::findAldy(refLibPath, customPath, discovery, scope);
    paths.expansionHunter = ToolFinder::findExpansionHunter(refLibPath, customPath, discovery, scope);
    paths.telomereHunter2 = ToolFinder::findTelomereHunter2(refLibPath, customPath, discovery, scope);
    paths.t1k = ToolFinder::findT1K(refLibPath, customPath, true, discovery, scope);
    paths.t1kKirReference = ToolFinder::findT1KKIRReference(refLibPath, customPath, discovery, scope);
    paths.t1kKirCoordinate = ToolFinder::findT1KKIRCoordinate(refLibPath, customPath, discovery, scope);
    paths.t1kHlaReference = ToolFinder::findT1KHLAReference(refLibPath, customPath, discovery, scope);
    paths.t1kHlaCoordinate = ToolFinder::findT1KHLACoordinate(refLibPath, customPath, discovery, scope);
    paths.kraken2 = find("kraken2");
    paths.bracken = find("bracken");
    paths.verifyBamID2 = ToolFinder::findVerifyBamID2(customPath, discovery, scope);
    paths.somalier = ToolFinder::findSomalier(customPath, discovery, scope);
    for (const char* name : {"PRSice", "PRSice_linux", "PRSice_mac", "prsice"}) {
        paths.prsice2 = find(name);
        if (paths.prsice2)
            break;
    }
    paths.vep = findVEP(customPath, discovery, scope);
    return paths;
}

} // namespace veltor
