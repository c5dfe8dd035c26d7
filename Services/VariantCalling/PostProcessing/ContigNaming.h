#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace veltor {

// How human variant files name their contigs, and the rename maps that let
// bcftools annotate ("--rename-chrs") match records across naming styles:
// "chr" style ("chr1", "chrX", "chrM"), numeric style ("1", "X", "MT") and the
// RefSeq accessions dbSNP uses ("NC_000001.11"). Free of models and I/O.
namespace ContigNaming {

// ---- Styles -------------------------------------------------------------------------------
// A style is an optional Boolean: true "chr" style, false numeric style, none
// undetermined.

// True when the name begins with "chr", compared case-sensitively ("Chr1" and
// "CHR1" are numeric style; "chrUn_x" is "chr" style).
bool usesChrPrefix(QStringView contigName);

// The style of a file from the output of "bcftools index --stats": the first
// tab-separated field (empty fields dropped) of the first non-empty line names
// the first contig of the index, and only it decides. None for empty output.
std::optional<bool> styleFromIndexStats(QByteArrayView output);

// The style of a file from its VCF header text: the first "##contig=<ID=...>"
// line decides. None when the header lists no contig before "#CHROM".
std::optional<bool> styleFromVCFHeader(QByteArrayView header);

// The ID of a "##contig=<ID=name,...>" line, or none when the line is not one.
std::optional<QString> contigHeaderID(QByteArrayView line);

// ---- Rename maps between "chr" and numeric style --------------------------------------------
inline constexpr const char* chr2numFileName = "_veltor_chr2num.txt";
inline constexpr const char* num2chrFileName = "_veltor_num2chr.txt";

struct RenameLine {
    QString from;
    QString to;
    bool operator==(const RenameLine&) const = default;
};

// The 25 lines in their fixed order: 1..22, X, Y, then the mitochondrion
// ("chrM" in "chr" style, "MT" in numeric style).
QList<RenameLine> chr2numLines();
QList<RenameLine> num2chrLines();

// A map file's bytes: "old<TAB>new" lines joined by a line feed, none after
// the last line, UTF-8.
QByteArray renderMap(const QList<RenameLine>& lines);

// The contig name of the primary contig `index` (0..21 the autosomes 1..22, 22
// X, 23 Y, 24 the mitochondrion) in the given style.
QString primaryContigName(int index, bool chrStyle);
inline constexpr int primaryContigCount = 25;

// ---- RefSeq accessions (dbSNP) ----------------------------------------------------------------
enum class Assembly { grch37, grch38 };

// "GRCh37" / "GRCh38".
QString assemblyName(Assembly assembly);

// The RefSeq accession ("NC_000001.11") of primary contig `index` (as for
// primaryContigName) in the assembly. The mitochondrion is NC_012920.1 in both.
QString refSeqAccession(int index, Assembly assembly);

// What a RefSeq accession says about its assembly: the primary contig it names
// (index as above) and the assembly its version belongs to (none for the
// mitochondrion, whose accession both assemblies share). None for anything
// that is not one of the 48 nuclear accessions of either build or NC_012920.1
// (other versions, unplaced scaffolds, other styles).
struct RefSeqContig {
    int index = -1;
    std::optional<Assembly> assembly;
};
std::optional<RefSeqContig> parseRefSeqAccession(QStringView name);

// The rename map from the assembly's RefSeq accessions to "chr" or numeric
// style (25 lines, same order), and the map back.
QList<RenameLine> refSeqToStyleLines(Assembly assembly, bool chrStyle);
QList<RenameLine> styleToRefSeqLines(Assembly assembly, bool chrStyle);

// The assembly of a list of contig names (a dbSNP file's header or index
// contigs), judged from the versions of its nuclear RefSeq accessions.
struct AssemblyEvidence {
    int grch37 = 0;        // nuclear accessions of GRCh37's versions
    int grch38 = 0;        // nuclear accessions of GRCh38's versions
    int mitochondrion = 0; // NC_012920.1, shared by both
    int other = 0;         // everything else
    // The one assembly with evidence; none when there is none or both have some.
    std::optional<Assembly> assembly() const;
    bool mixed() const { return grch37 > 0 && grch38 > 0; }
    bool operator==(const AssemblyEvidence&) const = default;
};
AssemblyEvidence assemblyEvidence(const QStringList& contigNames);

// Whether the file's accessions belong to the expected assembly.
enum class AssemblyMatch {
    match,        // only accessions of the expected build (and possibly MT)
    mismatch,     // accessions of the other build only
    mixed,        // accessions of both builds
    undetermined, // no nuclear accession of either build
};
AssemblyMatch checkAssembly(const AssemblyEvidence& evidence, Assembly expected);

} // namespace ContigNaming
} // namespace veltor
