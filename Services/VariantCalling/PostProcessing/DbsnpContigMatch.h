#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Pipeline/PipelineCommand.h"
#include "Services/VariantCalling/PostProcessing/ContigNaming.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// Whether, and how, the installed dbSNP database can give a sample VCF its
// rsIDs. dbSNP names its chromosomes by RefSeq accession ("NC_000001.11")
// while samples use "chr1" or "1": bcftools annotate matches records only by
// equal contig names, so without renaming it would silently annotate nothing.
// The decision compares contig names and, where both tell it, the assembly;
// the rename maps themselves are ContigNaming's.
namespace DbsnpContigMatch {

// The contigs a VCF declares: the "##contig" IDs in header order with their
// lengths where given; when the header declares none, the CHROM of the first
// record stands in.
struct ContigList {
    QStringList names;
    QHash<QString, qint64> lengths;
    // False when `names` is only the first record's CHROM: then a contig
    // missing from it says nothing about the file.
    bool declared = true;
    bool operator==(const ContigList&) const = default;
};

// Feeds one line of the VCF (without its line end); returns false once the
// first record has been seen, after which nothing more is needed.
bool addLine(ContigList& contigs, QByteArrayView line);

// Reads the header (and at most the first record) of a plain, gzip or BGZF
// VCF, streaming: the file is never read past its first record. Throws
// VCFTextReadError (NotARegularFile for a FIFO, device or folder, refused
// before reading), PosixError, and CancellationError between lines.
ContigList readContigs(const QString& vcf, const CancellationToken& token);

// The sample's assembly from the declared lengths of its chromosome 1, 2 or X;
// none when it declares none of them or a length of neither build.
std::optional<ContigNaming::Assembly> assemblyFromLengths(const ContigList& contigs);

struct Plan {
    enum class Kind {
        direct,       // same naming: annotate the input as it is
        renameSample, // rename the sample into dbSNP's names, annotate, rename back
        mismatch,     // dbSNP cannot annotate this sample: `reason` says why
    };
    Kind kind = Kind::direct;
    QList<ContigNaming::RenameLine> toDatabase; // renameSample: sample name -> dbSNP name
    QList<ContigNaming::RenameLine> back;       // renameSample: dbSNP name -> sample name
    QString reason;                             // mismatch: German, for the activity log
    bool operator==(const Plan&) const = default;
};

Plan plan(const ContigList& sample, const ContigList& database);

// bcftools annotate --rename-chrs <map> -Oz -o <output> <input>.
PipelineCommand renameContigsCommand(const QString& bcftools, const QString& map, const QString& inputVCF,
                                     const QString& outputVCF);
// The rsIDs of a sample already renamed into dbSNP's names, renamed back in the
// same pass (bcftools annotates before it renames the output's contigs):
// bcftools annotate -a <dbsnp> -c ID --rename-chrs <back> -Oz -o <output> <input>.
PipelineCommand annotateAndRenameBackCommand(const QString& bcftools, const QString& dbsnp, const QString& backMap,
                                             const QString& inputVCF, const QString& outputVCF);

} // namespace DbsnpContigMatch
} // namespace veltor
