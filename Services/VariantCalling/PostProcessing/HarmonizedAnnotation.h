#pragma once

#include "Services/Pipeline/PipelineCommand.h"

#include <QString>

#include <optional>

namespace veltor {

// The model-free part of annotating a VCF from a database VCF whose contigs may
// be named in the other style (ContigNaming): the file names, the maps chosen,
// the tool commands and the checks of the inputs before anything runs.
namespace HarmonizedAnnotation {

// The files of one run in a folder: stem + "_renamed.vcf.gz" (the input in the
// database's style), stem + "_annot.vcf.gz" (that with the columns added) and
// stem + ".vcf.gz" (the result, in the input's style).
struct Files {
    QString renamed;
    QString annotated;
    QString final;
};
Files files(const QString& folder, const QString& stem);

// The map into the database's style and the one back, by the input's style
// ("chr" style true): chr2num/num2chr for "chr" input, num2chr/chr2num else.
struct Maps {
    QString forward;
    QString back;
};
Maps maps(bool inputUsesChrPrefix, const QString& chr2num, const QString& num2chr);

// A stem that names files: one plain path component (not empty, no "/", no
// NUL, not "." or "..").
bool isPlainStem(const QString& stem);

// Why `path` cannot be read as an input file, or none when it is a readable,
// regular file (links followed). Decided from its attributes alone, so a FIFO
// or device is refused at once instead of blocking a tool that opens it.
std::optional<QString> inputFileProblem(const QString& path);

// Why `path` cannot take the output, or none when it is an existing folder.
std::optional<QString> outputFolderProblem(const QString& path);

// The head of a tool's error text as the warnings show it: the first `count`
// characters, not trimmed.
QString errorHead(const QString& text, qsizetype count);

// ---- Commands (element 0 of each argument vector: the tool's absolute path) ---------
// The input's own index beside it: "Index <name>", tabix -p vcf when tabix is
// known, else bcftools index -t.
PipelineCommand inputIndexCommand(const QString& input, const QString& bcftools, const std::optional<QString>& tabix);
// A produced file's index: "index <label>", same tools.
PipelineCommand indexCommand(const QString& file, const QString& label, const QString& bcftools,
                             const std::optional<QString>& tabix);
// "rename-chrs <stem>": bcftools annotate --rename-chrs <map> -Oz -o <output> <input>.
PipelineCommand renameCommand(const QString& bcftools, const QString& map, const QString& output, const QString& input,
                              const QString& stem);
// "rename-chrs back <stem>": the same with the back map.
PipelineCommand renameBackCommand(const QString& bcftools, const QString& map, const QString& output,
                                  const QString& input, const QString& stem);
// "bcftools annotate <stem>": bcftools annotate -a <database> -c <columns> -Oz -o <output> <input>.
PipelineCommand annotateCommand(const QString& bcftools, const QString& database, const QString& columns,
                                const QString& output, const QString& input, const QString& stem);

} // namespace HarmonizedAnnotation
} // namespace veltor
