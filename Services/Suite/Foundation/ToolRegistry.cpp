#include "Services/Suite/Foundation/ToolRegistry.h"

namespace veltor::ToolRegistry {
namespace {

using Source = ToolDescriptorSource;

ToolDescriptor descriptor(const char* id, const char* displayName, Source source, QStringList executableNames,
                          QStringList pipelines, bool required)
{
    ToolDescriptor tool;
    tool.id = QString::fromLatin1(id);
    tool.name = QString::fromUtf8(displayName);
    tool.displayName = tool.name;
    tool.source = source;
    tool.executableNames = std::move(executableNames);
    tool.usedByPipelines = std::move(pipelines);
    tool.isRequired = required;
    tool.isOptional = !required;
    return tool;
}

QList<ToolDescriptor> makeCatalogue()
{
    using S = Source;
    const QString mgr = QStringLiteral("medical-genomics-report");
    return {
        descriptor("samtools", "samtools", S::conda, {"samtools"},
                   {"fastq-to-bam", "hla-typing", "lpa-kilda", "microarray-export"}, true),
        descriptor("bcftools", "bcftools", S::conda, {"bcftools"}, {"vcf-calling", "pgx-report"}, true),
        descriptor("tabix", "tabix", S::conda, {"tabix"}, {"vcf-calling"}, true),
        descriptor("bgzip", "bgzip", S::conda, {"bgzip"}, {"microarray-export"}, true),
        descriptor("bwa", "bwa", S::conda, {"bwa"}, {"fastq-to-bam", "hla-typing"}, true),
        descriptor("minimap2", "minimap2", S::conda, {"minimap2"}, {"fastq-to-bam"}, false),
        descriptor("mosdepth", "mosdepth", S::conda, {"mosdepth"}, {"qc"}, false),
        descriptor("fastp", "fastp", S::conda, {"fastp"}, {"fastq-to-bam"}, true),
        descriptor("fastqc", "FastQC", S::conda, {"fastqc"}, {"qc"}, false),
        descriptor("kallisto", "kallisto", S::conda, {"kallisto"}, {"rna"}, false),
        descriptor("bedtools", "bedtools", S::conda, {"bedtools"}, {"coverage", "annotation", "lpa-kilda"}, true),
        descriptor("pigz", "pigz", S::conda, {"pigz"}, {"fastq-to-bam"}, false),
        descriptor("java", "Java", S::conda, {"java"}, {"fastq-to-bam", "hla-typing", "pgx-report"}, true),
        descriptor("picard", "Picard", S::conda, {"picard"}, {"hla-typing", "fastq-to-bam"}, true),
        descriptor("python3", "Python 3", S::conda, {"python3", "python"}, {"lpa-kilda", "pgx-report", mgr}, true),
        descriptor("haplogrep3", "Haplogrep 3", S::external, {"haplogrep3"}, {"haplogroup", mgr}, false),
        descriptor("hla-la", "HLA*LA", S::veltorAdapter, {"HLA-LA.pl", "HLA-LA"}, {"hla-typing"}, true),
        descriptor("nextflow", "Nextflow", S::conda, {"nextflow"}, {"lpa-kilda"}, true),
        descriptor("jellyfish", "jellyfish", S::conda, {"jellyfish"}, {"lpa-kilda"}, true),
        descriptor("kilda", "KILDA", S::veltorAdapter, {"kilda", "KILDA"}, {"lpa-kilda", mgr}, true),
        descriptor("kraken2", "Kraken2", S::conda, {"kraken2"}, {"viral-ebv"}, false),
        descriptor("bracken", "Bracken", S::conda, {"bracken"}, {"viral-ebv"}, false),
        descriptor("aldy", "Aldy", S::veltorAdapter, {"aldy"}, {"pgx-report", mgr}, false),
        descriptor("expansionhunter", "ExpansionHunter", S::veltorAdapter, {"ExpansionHunter", "expansionhunter"},
                   {"repeat-expansion", mgr}, true),
        descriptor("verifybamid2", "VerifyBamID2", S::conda,
                   {"VerifyBamID", "verifyBamID", "verifybamid2", "verifyBamID2"}, {"sample-qc", mgr}, false),
        descriptor("somalier", "Somalier", S::conda, {"somalier"}, {"sample-qc", mgr}, false),
        descriptor("vep", "Ensembl VEP", S::veltorAdapter, {"vep"}, {"protein-fasta-export"}, true),
        descriptor("prsice2", "PRSice-2", S::external, {"PRSice", "PRSice_linux", "PRSice_mac", "prsice"},
                   {"polygenic-scores", mgr}, false),
        descriptor("t1k", "T1K", S::conda, {"run-t1k", "t1k"}, {"kir-genotyping", mgr}, false),
        descriptor("sambamba", "sambamba", S::conda, {"sambamba"}, {}, false),
        descriptor("telomerehunter2", "TelomereHunter2", S::conda, {"telomerehunter2"}, {mgr}, false),
    };
}

} // namespace

const QList<ToolDescriptor>& catalogue()
{
    static const QList<ToolDescriptor> tools = makeCatalogue();
    return tools;
}

std::optional<ToolDescriptor> tool(const QString& id)
{
    for (const ToolDescriptor& candidate : catalogue())
        if (candidate.id == id)
            return candidate;
    return std::nullopt;
}

QList<ToolDescriptor> tools(const QString& pipeline)
{
    QList<ToolDescriptor> used;
    for (const ToolDescriptor& candidate : catalogue())
        if (candidate.usedByPipelines.contains(pipeline))
            used.append(candidate);
    return used;
}

QList<ManifestToolVersion> manifestToolVersions(const ToolPaths& paths, const QString& pipeline,
                                                const QHash<QString, QString>& versions)
{
    QList<ManifestToolVersion> entries;
    for (const ToolDescriptor& descriptor : tools(pipeline)) {
        ManifestToolVersion entry;
        entry.id = descriptor.id;
        entry.name = descriptor.displayName;
        if (const auto version = versions.constFind(descriptor.id); version != versions.cend() && !version->isEmpty())
            entry.version = *version;
        entry.executablePath = paths.executablePath(descriptor);
        entries.append(entry);
    }
    return entries;
}

} // namespace veltor::ToolRegistry
