#include "Services/Suite/Foundation/ReferenceRegistry.h"

#include "Platform/FileQueries.h"
#include "Services/PipelineStatus/RefFileNames.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Suite/Foundation/ReferenceChecksum.h"
#include "Services/Suite/Foundation/VCFHeaderProbe.h"

#include <QCoreApplication>

#include <algorithm>

namespace veltor {
namespace {

ReferenceDescriptor row(const char* id, const char* name, const char* version, const char* relativePath,
                        std::initializer_list<const char*> pipelines, bool isRequired)
{
    ReferenceDescriptor descriptor;
    descriptor.id = QString::fromUtf8(id);
    descriptor.name = QString::fromUtf8(name);
    if (version)
        descriptor.version = QString::fromUtf8(version);
    if (relativePath)
        descriptor.relativePath = QString::fromUtf8(relativePath);
    for (const char* pipeline : pipelines)
        descriptor.usedByPipelines << QString::fromUtf8(pipeline);
    descriptor.isRequired = isRequired;
    return descriptor;
}

QList<ReferenceDescriptor> builtInTable()
{
    const char* const none = nullptr;
    return {
        row("grch38-fasta", "GRCh38 FASTA", "GRCh38", "references/GRCh38.fa",
            {"fastq-to-bam", "vcf-calling", "protein-fasta-export"}, true),
        row("grch38-fai", "GRCh38 FASTA index", "GRCh38", "references/GRCh38.fa.fai", {"fastq-to-bam", "vcf-calling"},
            true),
        row("grch38-dict", "GRCh38 sequence dictionary", "GRCh38", "references/GRCh38.dict", {"fastq-to-bam"}, true),
        row("dbsnp", "dbSNP VCF", none, "references/dbsnp.vcf.gz", {"vcf-calling", "pgx-report"}, true),
        row("clinvar", "ClinVar VCF", none, "references/clinvar.vcf.gz", {"clinical-annotation"}, false),
        row("pgx-knowledge-pack", "PGx knowledge pack", none, "Resources/PharmGenomicsDB.json", {"pgx-report"}, true),
        row("pharmgkb", "PharmGKB/CPIC/DPWG/FDA metadata", none, none, {"pgx-report"}, true),
        row("expansionhunter-reference", "ExpansionHunter reference FASTA", none, "hs38.fa", {"repeat-expansion"},
            true),
        row("expansionhunter-catalog", "ExpansionHunter medical repeat catalog", none,
            "ExpansionHunter/veltor-medical-repeat-catalog.hg38.json", {"repeat-expansion"}, true),
        row("kilda-pipeline", "KILDA Nextflow pipeline", none, "KILDA/src/kilda.nf", {"lpa-kilda"}, true),
        row("kilda-kiv2-kmers", "KILDA KIV-2 k-mer database", none,
            "KILDA/src/data/kmers_GRCh38_LPA_k31/KIV2_hg38_kmers_6copies_specific.tsv", {"lpa-kilda"}, true),
        row("kilda-normalization-kmers", "KILDA normalization k-mer database", none,
            "KILDA/src/data/kmers_GRCh38_LPA_k31/LPA_hg38_kmers_1copies_specific.tsv", {"lpa-kilda"}, true),
        row("kilda-rsids", "KILDA LPA rsID definitions", none, "KILDA/src/data/lpa_three_rsids.tsv", {"lpa-kilda"},
            false),
        row("hla-disease-knowledge-pack", "HLA disease association knowledge pack", none, none, {"hla-report"}, true),
        row("imgt-hla", "IMGT/HLA release", none, none, {"hla-typing", "hla-report"}, true),
        row("ipd-kir", "IPD-KIR release", none, none, {"kir-genotyping"}, true),
        row("hla-la-graph", "HLA*LA graph", none, "references/HLA-LA/graphs", {"hla-typing"}, true),
        row("haplogrep-phylotree", "Haplogrep Phylotree", none, none, {"haplogroup"}, false),
        row("kraken2-db", "Kraken2 viral/metagenome database", none, "Kraken2", {"viral-ebv"}, false),
        row("mane-grch38-gtf", "MANE GRCh38 GTF", "v1.5",
            "ProteinFASTA/MANE.GRCh38.v1.5/MANE.GRCh38.v1.5.sorted.gtf.gz", {"protein-fasta-export"}, true),
        row("mane-grch38-protein", "MANE GRCh38 Protein-FASTA", "v1.5",
            "ProteinFASTA/MANE.GRCh38.v1.5/MANE.GRCh38.v1.5.ensembl_protein.faa", {"protein-fasta-export"}, true),
    };
}

// The reference FASTA names the repeat-expansion analysis accepts.
QStringList repeatExpansionReferenceNames()
{
    QStringList names{QStringLiteral("hs38d1.fa"),  QStringLiteral("hs38d1.fa.gz"), QStringLiteral("hs38.fa"),
                      QStringLiteral("hs38.fa.gz"), QStringLiteral("hg38.fa"),      QStringLiteral("hg38.fa.gz"),
                      QStringLiteral("GRCh38.fa"),  QStringLiteral("GRCh38.fa.gz"), QStringLiteral("hg19.fa"),
                      QStringLiteral("hg19.fa.gz"), QStringLiteral("GRCh37.fa"),    QStringLiteral("GRCh37.fa.gz"),
                      QStringLiteral("hs37d5.fa"),  QStringLiteral("hs37d5.fa.gz")};
    // Code-point order: upper case before lower case.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return names;
}

// Names under the base folder where older layouts and other downloads left a
// resource, searched after its own relative path.
QStringList extraNames(const QString& id)
{
    const auto list = [](std::initializer_list<const char*> names) {
        QStringList result;
        for (const char* name : names)
            result << QString::fromUtf8(name);
        return result;
    };
    if (id == u"grch38-fasta")
        return list({"hs38d1.fa", "hs38d1.fa.gz", "hs38.fa", "hs38.fa.gz", "hg38.fa", "hg38.fa.gz", "GRCh38.fa",
                     "GRCh38.fa.gz"});
    if (id == u"grch38-fai")
        return list({"hs38d1.fa.fai", "hs38d1.fa.gz.fai", "hs38.fa.fai", "hs38.fa.gz.fai", "hg38.fa.fai",
                     "hg38.fa.gz.fai", "GRCh38.fa.fai", "GRCh38.fa.gz.fai"});
    if (id == u"grch38-dict")
        return list(
            {"hs38d1.dict", "hs38d1.fa.dict", "hs38.dict", "hs38.fa.dict", "hg38.dict", "hg38.fa.dict", "GRCh38.dict"});
    if (id == u"dbsnp")
        return list({"GCF_000001405.40.gz", "GCF_000001405.40.gz.tbi"});
    if (id == u"clinvar")
        return list({"clinvar.vcf.gz", "clinvar.vcf.gz.tbi"});
    if (id == u"hla-la-graph")
        return list({"HLA-LA_PRG/PRG_MHC_GRCh38_withIMGT", "HLA-LA/graphs/PRG_MHC_GRCh38_withIMGT"});
    if (id == u"kraken2-db")
        return list({"Kraken2", "Kraken2DB", "kraken2", "kraken_db", "viral_kraken2"});
    if (id == u"expansionhunter-reference")
        return repeatExpansionReferenceNames();
    if (id == u"expansionhunter-catalog")
        return list(
            {"veltor-medical-repeat-catalog.hg38.json", "ExpansionHunter/veltor-medical-repeat-catalog.hg38.json"});
    if (id == u"kilda-pipeline")
        return list({"KILDA/src/kilda.nf"});
    if (id == u"kilda-kiv2-kmers")
        return list({"KILDA/src/data/kmers_GRCh38_LPA_k31/KIV2_hg38_kmers_6copies_specific.tsv"});
    if (id == u"kilda-normalization-kmers")
        return list({"KILDA/src/data/kmers_GRCh38_LPA_k31/LPA_hg38_kmers_1copies_specific.tsv"});
    if (id == u"kilda-rsids")
        return list({"KILDA/src/data/lpa_three_rsids.tsv"});
    return {};
}

// A data file shipped with the application: installed under share/veltor
// beside the executable's folder (prefix/bin and prefix/share/veltor) or
// inside it. None when the application has no such file.
std::optional<QString> bundledResource(const QString& fileName)
{
    if (!QCoreApplication::instance())
        return std::nullopt;
    const QString executableFolder = QCoreApplication::applicationDirPath();
    for (const QString& folder : {FileQueries::standardized(executableFolder + QStringLiteral("/../share/veltor")),
                                  executableFolder + QStringLiteral("/share/veltor")}) {
        const QString path = FileQueries::appending(folder, fileName);
        if (const auto info = FileQueries::itemInfo(path); info && info->regularFile)
            return path;
    }
    return std::nullopt;
}

std::optional<QString> libraryRoot(const std::optional<QString>& root)
{
    return root && !root->isEmpty() ? root : std::nullopt;
}

} // namespace

const ReferenceRegistry& ReferenceRegistry::shared()
{
    static const ReferenceRegistry registry(builtInTable());
    return registry;
}

QList<ReferenceDescriptor> ReferenceRegistry::references(const QString& pipeline) const
{
    QList<ReferenceDescriptor> result;
    for (const ReferenceDescriptor& descriptor : m_descriptors)
        if (descriptor.usedByPipelines.contains(pipeline, Qt::CaseSensitive))
            result << descriptor;
    return result;
}

std::optional<ReferenceDescriptor> ReferenceRegistry::reference(const QString& id) const
{
    for (const ReferenceDescriptor& descriptor : m_descriptors)
        if (descriptor.id == id)
            return descriptor;
    return std::nullopt;
}

QStringList ReferenceRegistry::candidateURLs(const ReferenceDescriptor& descriptor, const std::optional<QString>& root)
{
    if (!descriptor.relativePath)
        return {};
    const QString& relative = *descriptor.relativePath;
    if (relative.startsWith(u'/'))
        return {relative};

    const QString base =
        libraryRoot(root).value_or(FileQueries::appending(VeltorRuntime::homeDirectory(), QStringLiteral(".veltor")));
    QStringList candidates;
    const auto add = [&](const QString& name) {
        const QString location = FileQueries::appending(base, name);
        if (!candidates.contains(location))
            candidates << location;
    };
    add(relative);
    static const QString flatPrefix = QStringLiteral("references/");
    if (relative.startsWith(flatPrefix))
        add(relative.mid(flatPrefix.size()));
    for (const QString& name : extraNames(descriptor.id))
        add(name);
    // The knowledge pack the application ships is the last resort; it lies
    // outside the library, so it is appended as it is.
    if (descriptor.id == u"pgx-knowledge-pack")
        if (const std::optional<QString> shipped = bundledResource(QStringLiteral("PharmGenomicsDB.json")))
            candidates << *shipped;
    return candidates;
}

std::optional<QString> ReferenceRegistry::resolvedURL(const ReferenceDescriptor& descriptor,
                                                      const std::optional<QString>& root)
{
    // The MANE files count only once the protein reference folder's manifest
    // has validated them; that validation belongs to the protein FASTA export,
    // which does not exist yet, so they resolve to nothing rather than to an
    // unchecked file.
    if (descriptor.id == u"mane-grch38-gtf" || descriptor.id == u"mane-grch38-protein")
        return std::nullopt;

    const QStringList candidates = candidateURLs(descriptor, root);
    if (descriptor.id == u"dbsnp" || descriptor.id == u"clinvar") {
        for (const QString& candidate : candidates)
            if (!candidate.endsWith(QStringLiteral(".tbi")) && RefFileNames::hasValidatedVariantEvidence(candidate))
                return candidate;
        return std::nullopt;
    }
    for (const QString& candidate : candidates)
        if (FileQueries::exists(candidate))
            return candidate;
    if (!candidates.isEmpty())
        return candidates.first();
    return std::nullopt;
}

ManifestReferenceVersion ReferenceRegistry::manifestReferenceVersion(const ReferenceDescriptor& descriptor,
                                                                     const std::optional<QString>& root)
{
    ManifestReferenceVersion record;
    record.id = descriptor.id;
    record.name = descriptor.name;
    record.version = descriptor.version;
    const std::optional<QString> location = resolvedURL(descriptor, root);
    if (!location)
        return record;
    const std::optional<VCFHeaderProbe::HeaderMetadata> metadata = VCFHeaderProbe::cachedMetadata(*location);
    if (!record.version && metadata)
        record.version = metadata->version;
    record.path = *location;
    record.sha256 = ReferenceChecksum::cachedSHA256(*location);
    if (metadata) {
        record.source = metadata->source;
        record.releaseDate = metadata->releaseDate;
    }
    return record;
}

QList<ManifestReferenceVersion> ReferenceRegistry::manifestReferenceVersions(const std::optional<QString>& root,
                                                                             const QString& pipeline) const
{
    QList<ManifestReferenceVersion> records;
    for (const ReferenceDescriptor& descriptor : references(pipeline))
        records << manifestReferenceVersion(descriptor, root);
    return records;
}

} // namespace veltor
