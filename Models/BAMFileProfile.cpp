#include "Models/BAMFileProfile.h"

#include <QHash>

#include <initializer_list>

namespace veltor {
namespace {

using Capability = BAMFileProfile::Capability;
using Confidence = BAMFileProfile::Confidence;
using Severity = BAMFileProfile::Severity;
using Workflow = BAMFileProfile::Workflow;

// Chromosome-1 lengths of GRCh38, GRCh37 and T2T-CHM13, and the mitochondrial
// lengths of the revised Cambridge sequence and of the older hg19 chrM.
constexpr qint64 grch38Chr1 = 248956422;
constexpr qint64 grch37Chr1 = 249250621;
constexpr qint64 chm13Chr1 = 248387328;
constexpr qint64 rcrsLength = 16569;
constexpr qint64 hg19ChrMLength = 16571;

class Contigs {
public:
    explicit Contigs(const QList<BAMChromosomeStats>& stats) : m_stats(stats)
    {
        // The first entry of a name wins, as in header order.
        for (const BAMChromosomeStats& entry : stats)
            if (!m_byName.contains(entry.name))
                m_byName.insert(entry.name, &entry);
    }

    bool has(const QString& name) const { return m_byName.contains(name); }

    bool matches(std::initializer_list<QString> candidates) const
    {
        for (const QString& name : candidates)
            if (has(name))
                return true;
        return false;
    }

    // The length of the first candidate the file has.
    std::optional<qint64> length(std::initializer_list<QString> candidates) const
    {
        for (const QString& name : candidates)
            if (const auto it = m_byName.constFind(name); it != m_byName.constEnd())
                return (*it)->length;
        return std::nullopt;
    }

    // Contig names are ASCII, so Qt's case folding is all the "localised"
    // case-insensitive containment needs.
    bool hasNameContaining(QStringView text) const
    {
        for (const BAMChromosomeStats& entry : m_stats)
            if (entry.name.contains(text, Qt::CaseInsensitive))
                return true;
        return false;
    }

private:
    const QList<BAMChromosomeStats>& m_stats;
    QHash<QString, const BAMChromosomeStats*> m_byName;
};

BAMFileProfile::ReferenceFingerprint fingerprint(const BAMFile& file, const Contigs& contigs)
{
    const std::optional<qint64> chr1 = contigs.length({QStringLiteral("chr1"), QStringLiteral("1")});
    const std::optional<qint64> mt =
        contigs.length({QStringLiteral("chrM"), QStringLiteral("MT"), QStringLiteral("M")});
    const bool decoys = contigs.hasNameContaining(u"HLA-") || contigs.hasNameContaining(u"decoy");
    const bool hs37d5Contig = contigs.has(QStringLiteral("hs37d5"));
    const bool gl = contigs.hasNameContaining(u"GL000");

    if (chr1 == grch38Chr1 && decoys)
        return {QStringLiteral("hs38d1 / GRCh38 + Decoys"), VeltorBuild::hg38, Confidence::high,
                QStringLiteral("chr1-Länge passt zu GRCh38; Decoy/HLA-Contigs vorhanden.")};
    if (chr1 == grch38Chr1)
        return {QStringLiteral("GRCh38/hg38"), VeltorBuild::hg38,
                !mt || *mt == rcrsLength ? Confidence::high : Confidence::medium,
                QStringLiteral("chr1-Länge passt zu GRCh38/hg38.")};
    if (chr1 == grch37Chr1 && (hs37d5Contig || gl))
        return {QStringLiteral("hs37d5"), VeltorBuild::hs37d5, Confidence::high,
                QStringLiteral("chr1-Länge passt zu GRCh37; hs37d5/Decoy-Contig vorhanden.")};
    if (chr1 == grch37Chr1)
        return {QStringLiteral("GRCh37/hg19"), VeltorBuild::hg19,
                !mt || *mt == hg19ChrMLength ? Confidence::high : Confidence::medium,
                QStringLiteral("chr1-Länge passt zu GRCh37/hg19.")};
    if (chr1 == chm13Chr1)
        return {QStringLiteral("T2T-CHM13"), VeltorBuild::unknown, Confidence::high,
                QStringLiteral("chr1-Länge passt zu T2T-CHM13.")};
    if (file.build == VeltorBuild::unknown)
        return {QStringLiteral("Unbekannt"), VeltorBuild::unknown, Confidence::low,
                QStringLiteral("Keine eindeutigen Primär-Contig-Längen erkannt.")};
    return {toRaw(file.build), file.build, Confidence::medium,
            QStringLiteral("Build stammt aus vorhandener Veltor-Erkennung; Header-Fingerprint ist nicht eindeutig.")};
}

} // namespace

std::optional<BAMFileProfile::Issue> BAMFileProfile::Preflight::blockingIssue() const
{
    for (const Issue& issue : issues)
        if (issue.severity == Severity::blocking)
            return issue;
    return std::nullopt;
}

std::optional<QString> BAMFileProfile::Preflight::actionDisabledReasonDE() const
{
    if (const std::optional<Issue> issue = blockingIssue())
        return issue->messageDE;
    return std::nullopt;
}

BAMFileProfile BAMFileProfile::make(const BAMFile& file)
{
    const Contigs contigs(file.chromosomeStats);

    BAMFileProfile profile;
    auto insertIf = [&](bool holds, Capability capability) {
        if (holds)
            profile.capabilities.insert(capability);
    };
    insertIf(file.isAligned, Capability::aligned);
    insertIf(file.isIndexed, Capability::indexed);
    insertIf(contigs.matches({QStringLiteral("chr1"), QStringLiteral("1")}) || file.sequenceCount > 20,
             Capability::autosomes);
    insertIf(contigs.matches({QStringLiteral("chrX"), QStringLiteral("X")}), Capability::xChromosome);
    insertIf(contigs.matches({file.chrY(), QStringLiteral("chrY"), QStringLiteral("Y")}), Capability::yDNA);
    insertIf(contigs.matches({file.chrMT(), QStringLiteral("chrMT"), QStringLiteral("chrM"), QStringLiteral("MT"),
                              QStringLiteral("M")})
                 || !file.mtName.isEmpty(),
             Capability::mtDNA);
    insertIf(!file.isCRAM || file.referenceFile.has_value(), Capability::cramReference);

    profile.referenceFingerprint = fingerprint(file, contigs);
    profile.build = file.build != VeltorBuild::unknown ? file.build : profile.referenceFingerprint.build;
    profile.formatLabel = file.isCRAM ? QStringLiteral("CRAM") : QStringLiteral("BAM");
    profile.referenceVeltor = file.referenceVeltor.isEmpty() ? QStringLiteral("Unbekannt") : file.referenceVeltor;
    profile.sequenceCount = file.sequenceCount;
    return profile;
}

BAMFileProfile::Preflight BAMFileProfile::workflowPreflight(Workflow workflow) const
{
    Preflight preflight{workflow, {}};
    auto check = [&](bool fails, Severity severity, const char16_t* message) {
        if (fails)
            preflight.issues.append({severity, QString::fromUtf16(message)});
    };
    const bool isCRAM = formatLabel == u"CRAM";
    const bool isBAM = formatLabel == u"BAM";

    switch (workflow) {
    case Workflow::microarrayExport:
        check(!has(Capability::aligned), Severity::blocking, u"BAM/CRAM ist nicht ausgerichtet.");
        check(!has(Capability::autosomes), Severity::blocking, u"Autosome fehlen; Microarray-Export nicht sinnvoll.");
        check(build == VeltorBuild::unknown, Severity::warning, u"Reference-Build unbekannt; Panel/Build prüfen.");
        break;
    case Workflow::mtDNA:
        check(!has(Capability::mtDNA), Severity::blocking, u"mtDNA-Contig fehlt oder wurde nicht erkannt.");
        check(!has(Capability::indexed), Severity::warning, u"Index fehlt; viele mtDNA-Operationen werden langsamer.");
        break;
    case Workflow::yDNA:
        check(!has(Capability::yDNA), Severity::blocking, u"chrY/Y-Contig fehlt; Y-DNA-Export nicht auswertbar.");
        check(!has(Capability::mtDNA), Severity::blocking, u"mtDNA-Contig fehlt; YFull bevorzugt Y+MT BAM.");
        check(!has(Capability::indexed), Severity::warning, u"Index fehlt; YFull/Y-DNA-Export sollte indexiert sein.");
        check(build != VeltorBuild::hg38, Severity::warning, u"Build 38/GRCh38 wird für YFull bevorzugt.");
        break;
    case Workflow::hlaTyping:
        check(!has(Capability::aligned), Severity::blocking, u"HLA*LA benötigt eine ausgerichtete BAM/CRAM-Datei.");
        check(!has(Capability::indexed), Severity::blocking, u"BAM/CRAM-Index fehlt.");
        check(build == VeltorBuild::unknown, Severity::warning,
              u"Reference-Build unbekannt; HLA-Ergebnis begrenzt validierbar.");
        break;
    case Workflow::bamToCram:
        check(isCRAM, Severity::blocking, u"Datei ist bereits CRAM.");
        check(!has(Capability::cramReference), Severity::blocking, u"Referenzgenom fehlt; BAM→CRAM benötigt FASTA.");
        break;
    case Workflow::cramToBam:
        check(isBAM, Severity::blocking, u"Datei ist bereits BAM.");
        check(!has(Capability::cramReference), Severity::blocking, u"Referenzgenom fehlt; CRAM→BAM benötigt FASTA.");
        break;
    }
    return preflight;
}

} // namespace veltor
