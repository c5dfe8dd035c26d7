#include "Services/VariantCalling/PostProcessing/HarmonizedAnnotation.h"

#include "Platform/FileQueries.h"

#include <QDir>
#include <QFileInfo>

namespace veltor::HarmonizedAnnotation {

namespace {

QStringList indexArguments(const QString& file, const QString& bcftools, const std::optional<QString>& tabix)
{
    if (tabix)
        return {*tabix, QStringLiteral("-p"), QStringLiteral("vcf"), file};
    return {bcftools, QStringLiteral("index"), QStringLiteral("-t"), file};
}

} // namespace

Files files(const QString& folder, const QString& stem)
{
    const QDir dir(folder);
    return {dir.filePath(stem + QStringLiteral("_renamed.vcf.gz")),
            dir.filePath(stem + QStringLiteral("_annot.vcf.gz")), dir.filePath(stem + QStringLiteral(".vcf.gz"))};
}

Maps maps(bool inputUsesChrPrefix, const QString& chr2num, const QString& num2chr)
{
    if (inputUsesChrPrefix)
        return {chr2num, num2chr};
    return {num2chr, chr2num};
}

bool isPlainStem(const QString& stem)
{
    return !stem.isEmpty() && !stem.contains(u'/') && !stem.contains(QChar(0)) && stem != QLatin1String(".")
        && stem != QLatin1String("..");
}

std::optional<QString> inputFileProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("kein Pfad angegeben");
    const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(path);
    if (!info)
        return QStringLiteral("nicht vorhanden: ") + path;
    if (info->directory)
        return QStringLiteral("ein Ordner, keine Datei: ") + path;
    if (!info->regularFile)
        return QStringLiteral("keine gewöhnliche Datei (FIFO, Gerät oder Socket): ") + path;
    if (!FileQueries::isReadable(path))
        return QStringLiteral("nicht lesbar: ") + path;
    return std::nullopt;
}

std::optional<QString> outputFolderProblem(const QString& path)
{
    const std::optional<FileQueries::ItemInfo> info = path.isEmpty() ? std::nullopt : FileQueries::itemInfo(path);
    if (!info || !info->directory)
        return QStringLiteral("Ausgabeordner nicht vorhanden: ") + path;
    return std::nullopt;
}

QString errorHead(const QString& text, qsizetype count)
{
    return text.left(count);
}

PipelineCommand inputIndexCommand(const QString& input, const QString& bcftools, const std::optional<QString>& tabix)
{
    return {QStringLiteral("Index ") + QFileInfo(input).fileName(), indexArguments(input, bcftools, tabix)};
}

PipelineCommand indexCommand(const QString& file, const QString& label, const QString& bcftools,
                             const std::optional<QString>& tabix)
{
    return {QStringLiteral("index ") + label, indexArguments(file, bcftools, tabix)};
}

PipelineCommand renameCommand(const QString& bcftools, const QString& map, const QString& output, const QString& input,
                              const QString& stem)
{
    return {QStringLiteral("rename-chrs ") + stem,
            {bcftools, QStringLiteral("annotate"), QStringLiteral("--rename-chrs"), map, QStringLiteral("-Oz"),
             QStringLiteral("-o"), output, input}};
}

PipelineCommand renameBackCommand(const QString& bcftools, const QString& map, const QString& output,
                                  const QString& input, const QString& stem)
{
    return {QStringLiteral("rename-chrs back ") + stem,
            {bcftools, QStringLiteral("annotate"), QStringLiteral("--rename-chrs"), map, QStringLiteral("-Oz"),
             QStringLiteral("-o"), output, input}};
}

PipelineCommand annotateCommand(const QString& bcftools, const QString& database, const QString& columns,
                                const QString& output, const QString& input, const QString& stem)
{
    return {QStringLiteral("bcftools annotate ") + stem,
            {bcftools, QStringLiteral("annotate"), QStringLiteral("-a"), database, QStringLiteral("-c"), columns,
             QStringLiteral("-Oz"), QStringLiteral("-o"), output, input}};
}

} // namespace veltor::HarmonizedAnnotation
