#include "Services/Suite/Foundation/ToolPaths.h"

namespace veltor {

QList<std::optional<QString>> ToolPaths::managedExecutablePaths() const
{
    // An empty launcher path is no launcher: the jar then stands for picard.
    const std::optional<QString> picard = picardBin && !picardBin->isEmpty() ? picardBin : picardJar;
    return {samtools, bcftools,  tabix,   bwa,    minimap2,        somalier,        mosdepth, fastp,
            fastqc,   java,      python3, picard, kallisto,        bedtools,        pigz,     hlaLa,
            nextflow, jellyfish, kilda,   aldy,   expansionHunter, telomereHunter2, t1k,      haplogrep3,
            kraken2,  bracken};
}

int ToolPaths::managedInstalledCount() const
{
    int count = 0;
    for (const std::optional<QString>& path : managedExecutablePaths())
        if (path && !path->isEmpty())
            ++count;
    return count;
}

int ToolPaths::managedToolTotal() const
{
    return int(managedExecutablePaths().size());
}

std::optional<QString> ToolPaths::path(const QString& executableName) const
{
    const QString name = executableName.toLower();
    const auto is = [&](std::initializer_list<const char*> names) {
        for (const char* candidate : names)
            if (name == QLatin1StringView(candidate))
                return true;
        return false;
    };
    if (is({"samtools"}))
        return samtools;
    if (is({"bcftools"}))
        return bcftools;
    if (is({"tabix"}))
        return tabix;
    if (is({"bgzip"}))
        return bgzip;
    if (is({"bwa"}))
        return bwa;
    if (is({"minimap2"}))
        return minimap2;
    if (is({"fastp"}))
        return fastp;
    if (is({"fastqc"}))
        return fastqc;
    if (is({"java"}))
        return java;
    if (is({"python3", "python"}))
        return python3;
    if (is({"picard"}))
        return picardJar ? picardJar : picardBin;
    if (is({"picard.jar"}))
        return picardJar;
    if (is({"sambamba"}))
        return sambamba;
    if (is({"telomerehunter2"}))
        return telomereHunter2;
    if (is({"mosdepth"}))
        return mosdepth;
    if (is({"kallisto"}))
        return kallisto;
    if (is({"bedtools"}))
        return bedtools;
    if (is({"pigz"}))
        return pigz;
    if (is({"haplogrep", "haplogrep3"}))
        return haplogrep3;
    if (is({"hla-la", "hla-la.pl", "hla_la"}))
        return hlaLa;
    if (is({"nextflow"}))
        return nextflow;
    if (is({"jellyfish"}))
        return jellyfish;
    if (is({"kilda", "kilda.py"}))
        return kilda;
    if (is({"kraken2"}))
        return kraken2;
    if (is({"bracken"}))
        return bracken;
    if (is({"aldy"}))
        return aldy;
    if (is({"expansionhunter"}))
        return expansionHunter;
    if (is({"verifybamid", "verifybamid2"}))
        return verifyBamID2;
    if (is({"somalier"}))
        return somalier;
    if (is({"vep"}))
        return vep;
    if (is({"prsice", "prsice_linux", "prsice_mac", "prsice2"}))
        return prsice2;
    if (is({"run-t1k", "t1k"}))
        return t1k;
    return std::nullopt;
}

std::optional<QString> ToolPaths::executablePath(const ToolDescriptor& descriptor) const
{
    for (const QString& name : descriptor.executableNames)
        if (std::optional<QString> found = path(name))
            return found;
    return std::nullopt;
}

} // namespace veltor
