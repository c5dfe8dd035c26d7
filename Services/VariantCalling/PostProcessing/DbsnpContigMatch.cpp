#include "Services/VariantCalling/PostProcessing/DbsnpContigMatch.h"

#include "Services/Pipeline/VCFTextReader.h"

#include <QSet>

#include <limits>

namespace veltor::DbsnpContigMatch {
namespace {

using ContigNaming::Assembly;

std::optional<qint64> contigLength(QByteArrayView line)
{
    const qsizetype at = line.indexOf("length=");
    if (at <= 0 || (line.at(at - 1) != ',' && line.at(at - 1) != '<'))
        return std::nullopt;
    qint64 value = 0;
    qsizetype position = at + 7;
    const qsizetype start = position;
    while (position < line.size() && line.at(position) >= '0' && line.at(position) <= '9') {
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (line.at(position) - '0');
        ++position;
    }
    if (position == start)
        return std::nullopt;
    return value;
}

// Declared lengths of chromosome 1, 2 and X in each build.
struct KnownLength {
    int index;
    qint64 grch37;
    qint64 grch38;
};
constexpr KnownLength knownLengths[] = {
    {0, 249250621, 248956422},
    {1, 243199373, 242193529},
    {22, 155270560, 156040895},
};

std::optional<int> primaryIndex(const QString& name)
{
    for (int index = 0; index < ContigNaming::primaryContigCount; ++index)
        if (name == ContigNaming::primaryContigName(index, true)
            || name == ContigNaming::primaryContigName(index, false))
            return index;
    return std::nullopt;
}

bool isRefSeq(const ContigList& contigs)
{
    for (const QString& name : contigs.names)
        if (name.startsWith(QLatin1String("NC_")))
            return true;
    return false;
}

QString firstNames(const QStringList& names)
{
    QStringList shown = names.mid(0, 3);
    if (names.size() > 3)
        shown.append(QStringLiteral("…"));
    return shown.join(QStringLiteral(", "));
}

Plan mismatch(QString reason)
{
    Plan result;
    result.kind = Plan::Kind::mismatch;
    result.reason = std::move(reason);
    return result;
}

QString renamed(const QString& name, const QList<ContigNaming::RenameLine>& map)
{
    for (const auto& line : map)
        if (line.from == name)
            return line.to;
    return name;
}

// Shared contigs once the sample's names are mapped; a length both declare
// and that differs means another assembly.
std::optional<QString> compareShared(const ContigList& sample, const ContigList& database,
                                     const QList<ContigNaming::RenameLine>& map)
{
    const QSet<QString> known(database.names.cbegin(), database.names.cend());
    int shared = 0;
    for (const QString& name : sample.names) {
        const QString target = renamed(name, map);
        if (!known.contains(target))
            continue;
        ++shared;
        const auto sampleLength = sample.lengths.find(name);
        const auto databaseLength = database.lengths.find(target);
        if (sampleLength != sample.lengths.end() && databaseLength != database.lengths.end()
            && *sampleLength != *databaseLength)
            return QStringLiteral("%1 ist in der Probe %2 bp lang, in dbSNP (%3) %4 bp: andere Assembly")
                .arg(name)
                .arg(*sampleLength)
                .arg(target)
                .arg(*databaseLength);
    }
    if (shared == 0 && database.declared)
        return QStringLiteral("keine gemeinsamen Chromosomen (Probe: %1; dbSNP: %2)")
            .arg(firstNames(sample.names), firstNames(database.names));
    return std::nullopt;
}

} // namespace

bool addLine(ContigList& contigs, QByteArrayView line)
{
    if (line.startsWith("##")) {
        if (const std::optional<QString> id = ContigNaming::contigHeaderID(line)) {
            if (!contigs.lengths.contains(*id) && !contigs.names.contains(*id)) {
                contigs.names.append(*id);
                if (const std::optional<qint64> length = contigLength(line))
                    contigs.lengths.insert(*id, *length);
            }
        }
        return true;
    }
    if (line.startsWith('#') || line.isEmpty())
        return true;
    if (contigs.names.isEmpty()) {
        const qsizetype tab = line.indexOf('\t');
        const QByteArrayView chrom = tab < 0 ? line : line.first(tab);
        if (!chrom.isEmpty()) {
            contigs.names.append(QString::fromUtf8(chrom));
            contigs.declared = false;
        }
    }
    return false;
}

ContigList readContigs(const QString& vcf, const CancellationToken& token)
{
    ContigList contigs;
    VCFTextReader reader(vcf);
    while (const std::optional<QByteArrayView> line = reader.nextLine()) {
        token.throwIfCancelled();
        if (!addLine(contigs, *line))
            break;
    }
    return contigs;
}

std::optional<Assembly> assemblyFromLengths(const ContigList& contigs)
{
    for (const QString& name : contigs.names) {
        const std::optional<int> index = primaryIndex(name);
        const auto length = contigs.lengths.find(name);
        if (!index || length == contigs.lengths.end())
            continue;
        for (const KnownLength& known : knownLengths) {
            if (known.index != *index)
                continue;
            if (*length == known.grch37)
                return Assembly::grch37;
            if (*length == known.grch38)
                return Assembly::grch38;
        }
    }
    return std::nullopt;
}

Plan plan(const ContigList& sample, const ContigList& database)
{
    if (database.names.isEmpty())
        return mismatch(QStringLiteral("dbSNP nennt keine Chromosomen"));
    if (sample.names.isEmpty())
        return {}; // nothing to annotate; the direct run costs nothing

    if (!isRefSeq(database) || isRefSeq(sample)) {
        if (isRefSeq(database)) {
            // Both by accession: the versions tell the builds.
            const auto databaseBuild = ContigNaming::assemblyEvidence(database.names);
            const auto sampleBuild = ContigNaming::assemblyEvidence(sample.names);
            if (databaseBuild.assembly() && sampleBuild.assembly()
                && databaseBuild.assembly() != sampleBuild.assembly())
                return mismatch(QStringLiteral("dbSNP ist %1, die Probe %2")
                                    .arg(ContigNaming::assemblyName(*databaseBuild.assembly()),
                                         ContigNaming::assemblyName(*sampleBuild.assembly())));
        }
        const bool databaseChr = ContigNaming::usesChrPrefix(database.names.first());
        const bool sampleChr = ContigNaming::usesChrPrefix(sample.names.first());
        if (isRefSeq(database) || databaseChr == sampleChr) {
            if (const std::optional<QString> problem = compareShared(sample, database, {}))
                return mismatch(*problem);
            return {};
        }
        Plan result;
        result.kind = Plan::Kind::renameSample;
        result.toDatabase = sampleChr ? ContigNaming::chr2numLines() : ContigNaming::num2chrLines();
        result.back = sampleChr ? ContigNaming::num2chrLines() : ContigNaming::chr2numLines();
        if (const std::optional<QString> problem = compareShared(sample, database, result.toDatabase))
            return mismatch(*problem);
        return result;
    }

    const ContigNaming::AssemblyEvidence evidence = ContigNaming::assemblyEvidence(database.names);
    if (evidence.mixed())
        return mismatch(QStringLiteral("dbSNP enthält Chromosomen von GRCh37 und GRCh38"));
    const std::optional<Assembly> databaseBuild = evidence.assembly();
    if (!databaseBuild)
        return mismatch(QStringLiteral("dbSNP nennt keine Chromosomen-Accession von GRCh37 oder GRCh38 (%1)")
                            .arg(firstNames(database.names)));
    const std::optional<Assembly> sampleBuild = assemblyFromLengths(sample);
    if (sampleBuild && *sampleBuild != *databaseBuild)
        return mismatch(QStringLiteral("dbSNP ist %1, die Probe %2")
                            .arg(ContigNaming::assemblyName(*databaseBuild), ContigNaming::assemblyName(*sampleBuild)));
    const bool sampleChr = ContigNaming::usesChrPrefix(sample.names.first());
    Plan result;
    result.kind = Plan::Kind::renameSample;
    result.toDatabase = ContigNaming::styleToRefSeqLines(*databaseBuild, sampleChr);
    result.back = ContigNaming::refSeqToStyleLines(*databaseBuild, sampleChr);
    if (const std::optional<QString> problem = compareShared(sample, database, result.toDatabase))
        return mismatch(*problem);
    return result;
}

PipelineCommand renameContigsCommand(const QString& bcftools, const QString& map, const QString& inputVCF,
                                     const QString& outputVCF)
{
    return {QStringLiteral("bcftools rename contigs for dbSNP"),
            {bcftools, QStringLiteral("annotate"), QStringLiteral("--rename-chrs"), map, QStringLiteral("-Oz"),
             QStringLiteral("-o"), outputVCF, inputVCF}};
}

PipelineCommand annotateAndRenameBackCommand(const QString& bcftools, const QString& dbsnp, const QString& backMap,
                                             const QString& inputVCF, const QString& outputVCF)
{
    return {QStringLiteral("bcftools annotate VCF with dbSNP IDs"),
            {bcftools, QStringLiteral("annotate"), QStringLiteral("-a"), dbsnp, QStringLiteral("-c"),
             QStringLiteral("ID"), QStringLiteral("--rename-chrs"), backMap, QStringLiteral("-Oz"),
             QStringLiteral("-o"), outputVCF, inputVCF}};
}

} // namespace veltor::DbsnpContigMatch
