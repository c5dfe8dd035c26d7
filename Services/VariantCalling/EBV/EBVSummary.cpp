#include "Services/VariantCalling/EBV/EBVSummary.h"

#include "Platform/FileQueries.h"
#include "Services/Core/DecimalText.h"
#include "Services/Core/Error.h"
#include "Services/Core/FileDigest.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/Pipeline/VCFTextReader.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/VariantCalling/EBV/EBVContigResolution.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace veltor::EBVSummary {

namespace {

using Bytes = std::string_view;

Bytes bytesOf(QByteArrayView view)
{
    return Bytes(view.data(), std::size_t(view.size()));
}

bool isBreak(char c)
{
    return c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The non-empty lines of `text`.
std::vector<Bytes> lines(Bytes text)
{
    std::vector<Bytes> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isBreak(text[i])) {
            if (i > start)
                result.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

std::vector<Bytes> fields(Bytes line)
{
    std::vector<Bytes> result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == Bytes::npos) {
            result.push_back(line.substr(start));
            return result;
        }
        result.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

bool equalsName(Bytes field, const QByteArray& name)
{
    return field == Bytes(name.constData(), std::size_t(name.size()));
}

// A decimal integer with an optional sign, nothing else.
std::optional<qint64> integerField(Bytes field)
{
    return DecimalText::integer(field);
}

// A plain decimal number ("12", "-0.5", "1e3"); no blanks, no hexadecimal.
std::optional<double> numberField(Bytes field)
{
    if (field.empty())
        return std::nullopt;
    std::size_t at = field[0] == '+' ? 1 : 0;
    if (at == field.size() || field[at] == '+' || (field[at] == '-' && at > 0))
        return std::nullopt;
    double value = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data() + at, end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> finite(std::optional<double> value)
{
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

std::optional<qint64> coveredBases(Bytes thresholds, const QByteArray& contig, qint64 length)
{
    const std::vector<Bytes> rows = lines(thresholds);
    if (rows.empty())
        return std::nullopt;
    const std::vector<Bytes> header = fields(rows[0]);
    const auto column = std::find(header.begin(), header.end(), Bytes("1X"));
    if (column == header.end())
        return std::nullopt;
    const std::size_t index = std::size_t(column - header.begin());
    std::optional<std::vector<Bytes>> row;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<Bytes> f = fields(rows[i]);
        if (!equalsName(f[0], contig))
            continue;
        if (row)
            return std::nullopt; // the contig twice: no row to trust
        row = std::move(f);
    }
    if (!row || row->size() <= index || row->size() < 3)
        return std::nullopt;
    const std::optional<qint64> start = integerField((*row)[1]);
    const std::optional<qint64> end = integerField((*row)[2]);
    const std::optional<qint64> covered = integerField((*row)[index]);
    if (start != 0 || end != length || !covered || *covered < 0 || *covered > length)
        return std::nullopt;
    return covered;
}

const QString interpretation = QStringLiteral(
    "EBV-Sequenzspuren werden als technische Read-/Coverage-Evidenz berichtet. Eine leere VCF bedeutet nur, dass "
    "keine berichtbaren Varianten gegenüber der EBV-Referenz aufgerufen wurden; sie ist kein Ausschluss von "
    "EBV-Sequenzspuren. Kraken2/Bracken-Klassifikation ist optional und abhängig von der Datenbank. Keine Aussage "
    "ist ein Nachweis einer aktiven EBV-Infektion oder ersetzt klinische PCR/Serologie.");

} // namespace

const QString& interpretationText()
{
    return interpretation;
}

QJsonObject Report::toJson() const
{
    QJsonObject o;
    o[QStringLiteral("schemaVersion")] = schemaVersion;
    o[QStringLiteral("sourceVCFSHA256")] = sourceVCFSHA256;
    o[QStringLiteral("artifactKind")] = artifactKind;
    o[QStringLiteral("createdAt")] = json::internetDateTimeText(createdAt, QStringLiteral("createdAt"));
    o[QStringLiteral("sampleName")] = sampleName;
    o[QStringLiteral("contig")] = contig;
    o[QStringLiteral("contigLength")] = contigLength;
    const auto put = [&o](const char* key, const auto& value) {
        if (value)
            o[QString::fromLatin1(key)] = *value;
    };
    put("mappedReads", mappedReads);
    put("unmappedReads", unmappedReads);
    put("variantRecords", variantRecords);
    put("coveredBases", coveredBases);
    put("coveredFraction", coveredFraction);
    put("meanDepthWholeContig", meanDepthWholeContig);
    put("meanDepthCoveredOrRegion", meanDepthCoveredOrRegion);
    put("maxDepth", maxDepth);
    o[QStringLiteral("diagnostics")] = QJsonArray::fromStringList(diagnostics);
    put("kraken2Report", kraken2Report);
    put("brackenReport", brackenReport);
    o[QStringLiteral("kraken2Status")] = kraken2Status;
    o[QStringLiteral("brackenStatus")] = brackenStatus;
    o[QStringLiteral("interpretationDE")] = interpretationDE;
    return o;
}

Report Report::fromJson(const QJsonObject& o)
{
    Report r;
    r.schemaVersion = json::integer(o, QStringLiteral("schemaVersion"));
    r.sourceVCFSHA256 = json::string(o, QStringLiteral("sourceVCFSHA256"));
    r.artifactKind = json::string(o, QStringLiteral("artifactKind"));
    r.createdAt =
        json::parseInternetDateTime(json::string(o, QStringLiteral("createdAt")), QStringLiteral("createdAt"));
    r.sampleName = json::string(o, QStringLiteral("sampleName"));
    r.contig = json::string(o, QStringLiteral("contig"));
    r.contigLength = json::integer(o, QStringLiteral("contigLength"));
    r.mappedReads = json::optionalInteger(o, QStringLiteral("mappedReads"));
    r.unmappedReads = json::optionalInteger(o, QStringLiteral("unmappedReads"));
    r.variantRecords = json::optionalInteger(o, QStringLiteral("variantRecords"));
    r.coveredBases = json::optionalInteger(o, QStringLiteral("coveredBases"));
    r.coveredFraction = json::optionalNumber(o, QStringLiteral("coveredFraction"));
    r.meanDepthWholeContig = json::optionalNumber(o, QStringLiteral("meanDepthWholeContig"));
    r.meanDepthCoveredOrRegion = json::optionalNumber(o, QStringLiteral("meanDepthCoveredOrRegion"));
    r.maxDepth = json::optionalNumber(o, QStringLiteral("maxDepth"));
    for (const QJsonValue& value : json::array(o, QStringLiteral("diagnostics"))) {
        if (!value.isString())
            throw JsonDecodeError(QStringLiteral("diagnostics"), QStringLiteral("expected strings"));
        r.diagnostics.append(value.toString());
    }
    r.kraken2Report = json::optionalString(o, QStringLiteral("kraken2Report"));
    r.brackenReport = json::optionalString(o, QStringLiteral("brackenReport"));
    r.kraken2Status = json::string(o, QStringLiteral("kraken2Status"));
    r.brackenStatus = json::string(o, QStringLiteral("brackenStatus"));
    r.interpretationDE = json::string(o, QStringLiteral("interpretationDE"));
    return r;
}

QByteArray Report::encoded() const
{
    // QJsonObject keeps its keys sorted; Qt leaves "/" unescaped, and a "/"
    // can only occur inside a string here, so escaping it afterwards is exact.
    QByteArray bytes = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    bytes.replace("/", "\\/");
    return bytes;
}

std::optional<IdxstatsRow> parseIdxstatsRow(QByteArrayView idxstats, const QString& contig)
{
    const QByteArray name = contig.toUtf8();
    for (const Bytes line : lines(bytesOf(idxstats))) {
        const std::vector<Bytes> f = fields(line);
        if (f.size() < 4 || !equalsName(f[0], name))
            continue;
        const std::optional<qint64> length = integerField(f[1]);
        const std::optional<qint64> mapped = integerField(f[2]);
        const std::optional<qint64> unmapped = integerField(f[3]);
        if (!length || *length < 1 || !mapped || *mapped < 0 || !unmapped || *unmapped < 0)
            return std::nullopt;
        return IdxstatsRow{contig, *length, *mapped, *unmapped};
    }
    return std::nullopt;
}

std::optional<qint64> parseFaiLength(QByteArrayView fai, const QString& contig)
{
    const QByteArray name = contig.toUtf8();
    for (const Bytes line : lines(bytesOf(fai))) {
        const std::vector<Bytes> f = fields(line);
        if (f.size() >= 2 && equalsName(f[0], name))
            return integerField(f[1]);
    }
    return std::nullopt;
}

std::optional<Coverage> parseCoverage(QByteArrayView summary, std::optional<QByteArrayView> thresholds,
                                      const QString& contig, std::optional<qint64> expectedLength)
{
    const std::vector<Bytes> rows = lines(bytesOf(summary));
    if (rows.size() < 2)
        return std::nullopt;
    const QByteArray name = contig.toUtf8();
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<Bytes> f = fields(rows[i]);
        if (f.size() < 6 || !equalsName(f[0], name))
            continue;
        // The first row of the contig decides; a bad one is not passed over.
        const std::optional<qint64> length = integerField(f[1]);
        if (!length || *length <= 0 || (expectedLength && *length != *expectedLength))
            return std::nullopt;
        const std::optional<double> mean = finite(numberField(f[3]));
        const std::optional<double> minimum = finite(numberField(f[4]));
        const std::optional<double> maximum = finite(numberField(f[5]));
        if (!mean || *mean < 0 || !minimum || *minimum < 0 || !maximum || *mean < *minimum || *mean > *maximum)
            return std::nullopt;
        Coverage coverage{std::nullopt, *mean, *minimum, *maximum};
        if (thresholds)
            coverage.coveredBases = coveredBases(bytesOf(*thresholds), name, *length);
        return coverage;
    }
    return std::nullopt;
}

std::optional<qint64> referenceContigLength(const QString& reference, const QString& contig)
{
    const FileQueries::FileContent content =
        FileQueries::readWholeFile(EBVContigResolution::faiPath(reference), EBVContigResolution::maxFaiBytes);
    if (content.error != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(content.bytes);
    if (decoder.hasError())
        return std::nullopt;
    return parseFaiLength(content.bytes, contig);
}

std::optional<QByteArray> readGzipText(const QString& path, const CancellationToken& token, qsizetype maxBytes)
{
    if (!VCFTextReader::isGzip(path))
        return std::nullopt;
    try {
        VCFTextReader reader(path, std::min<qsizetype>(maxBytes, VCFTextReader::defaultMaximumLineBytes));
        QByteArray text;
        while (const std::optional<QByteArrayView> line = reader.nextLine()) {
            token.throwIfCancelled();
            if (text.size() + line->size() + 1 > maxBytes)
                return std::nullopt;
            text.append(*line);
            text.append('\n');
        }
        token.throwIfCancelled();
        return text;
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        return std::nullopt;
    }
}

namespace {

const QString writeFailedPrefix = QStringLiteral("⚠️ EBV Summary konnte nicht geschrieben werden: ");

// The digest of the VCF, or none when it cannot be read (a cancel included:
// the gate closes the call right after in that case).
std::optional<QString> digestOf(const QString& vcf, const CancellationToken& token)
{
    try {
        if (const std::optional<FileDigest::FileResult> result = FileDigest::sha256OfFile(vcf, token))
            return result->sha256;
    } catch (...) {}
    return std::nullopt;
}

std::optional<ProcessRunner::Result> runQuietly(const Hooks& hooks, const PipelineCommand& command)
{
    try {
        return hooks.runTool(command);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<IdxstatsRow> idxstats(const Request& request, const Hooks& hooks)
{
    const std::optional<ProcessRunner::Result> result =
        runQuietly(hooks,
                   {QStringLiteral("samtools idxstats BAM"),
                    EBVContigResolution::idxstatsCommand(request.samtools, request.alignment)});
    if (!result || !result->isSuccess())
        return std::nullopt;
    QStringView output = result->stdoutText;
    if (result->outputTruncated) {
        // A row cut at the output cap is no row.
        const qsizetype lastBreak = output.lastIndexOf(u'\n');
        output = output.first(lastBreak + 1);
    }
    return parseIdxstatsRow(output.toUtf8(), request.contig);
}

std::optional<qint64> variantRecordCount(const Request& request, const Hooks& hooks)
{
    const std::optional<ProcessRunner::Result> result =
        runQuietly(hooks,
                   {QStringLiteral("bcftools count EBV variants"),
                    {request.bcftools, QStringLiteral("view"), QStringLiteral("-H"), request.vcf}});
    if (!result || !result->isSuccess() || result->outputTruncated)
        return std::nullopt; // a capped output would undercount
    qint64 count = 0;
    for (const QStringView line : QStringView(result->stdoutText).split(u'\n'))
        if (!line.isEmpty())
            ++count;
    return count;
}

std::optional<Coverage> coverage(const Request& request, const Hooks& hooks, const QString& folder, qint64 length,
                                 const CancellationToken& token)
{
    const QString bed = QDir(folder).filePath(QStringLiteral("contig.bed"));
    VeltorRuntime::writeAtomically(
        (request.contig + QStringLiteral("\t0\t") + QString::number(length) + QStringLiteral("\n")).toUtf8(), bed);
    const QString prefix = QDir(folder).filePath(QStringLiteral("coverage"));
    const int threads = std::max(1, request.threads ? request.threads() : 1);
    const PipelineCommand command = VCFCommandBuilder::ebvMosdepthCoverageCommand(
        request.mosdepth, request.alignment, request.reference, bed, prefix, threads);
    hooks.log(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
    const std::optional<ProcessRunner::Result> result = runQuietly(hooks, command);
    if (result && !result->stderrText.isEmpty())
        hooks.logOutput(result->stderrText);
    if (!result || !result->isSuccess()) {
        hooks.log(QStringLiteral("⚠️ mosdepth EBV Coverage fehlgeschlagen"));
        return std::nullopt;
    }
    const std::optional<QByteArray> summary =
        FileQueries::readFile(prefix + QStringLiteral(".mosdepth.summary.txt"), 16 * 1024 * 1024);
    if (!summary)
        return std::nullopt;
    // Read in-process: the table of one region is a single line, read bounded.
    std::optional<QByteArray> thresholds;
    try {
        thresholds = readGzipText(prefix + QStringLiteral(".thresholds.bed.gz"), token);
    } catch (...) {
        return std::nullopt; // cancelled: the gate ends the call next
    }
    return parseCoverage(*summary, thresholds ? std::optional<QByteArrayView>(*thresholds) : std::nullopt,
                         request.contig, length);
}

// Removes the working folder on every way out.
struct FolderGuard {
    QString path;
    ~FolderGuard()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

} // namespace

std::optional<QString> write(const Request& request, const Hooks& hooks, const CancellationToken& token)
{
    const std::optional<QString> digest = digestOf(request.vcf, token);
    if (!digest) {
        if (!token.isCancelled())
            hooks.log(QStringLiteral("[Warnung] EBV Summary: Die VCF-Prüfsumme konnte nicht gelesen werden."));
        return std::nullopt;
    }
    FolderGuard folder;
    try {
        folder.path = PipelineWorkingDirectory::prepare(request.tempDirectory, request.sampleName,
                                                        QStringLiteral("ebv-coverage"));
    } catch (...) {
        hooks.log(writeFailedPrefix + describeError(std::current_exception()));
        return std::nullopt;
    }

    QStringList diagnostics;
    const std::optional<IdxstatsRow> row = idxstats(request, hooks);
    qint64 length = 0;
    if (row) {
        length = row->length;
    } else {
        diagnostics.append(
            QStringLiteral("EBV-Readzahlen sind nicht verfügbar: idxstats fehlgeschlagen oder ungültig."));
        if (request.reference)
            length = referenceContigLength(*request.reference, request.contig).value_or(0);
    }
    std::optional<Coverage> depth;
    if (length >= 1) {
        try {
            depth = coverage(request, hooks, folder.path, length, token);
        } catch (...) {
            hooks.log(writeFailedPrefix + describeError(std::current_exception()));
            return std::nullopt; // "contig.bed" could not be written
        }
    }
    const std::optional<qint64> records = variantRecordCount(request, hooks);
    if (!hooks.gateIsOpen())
        return std::nullopt;
    if (!records)
        diagnostics.append(QStringLiteral("EBV-Variantenanzahl konnte nicht ermittelt werden."));
    if (!depth)
        diagnostics.append(QStringLiteral("EBV-Abdeckung ist nicht verfügbar: mosdepth fehlgeschlagen oder ungültig."));
    else if (!depth->coveredBases)
        diagnostics.append(QStringLiteral("EBV-Abdeckungsbreite fehlt: keine gültige 1X-Schwellenwertdatei."));
    if (!hooks.gateIsOpen())
        return std::nullopt;
    const std::optional<QString> second = digestOf(request.vcf, token);
    if (!hooks.gateIsOpen())
        return std::nullopt;
    if (second != digest) {
        hooks.log(QStringLiteral("[Warnung] EBV Summary: Die VCF wurde während der Auswertung verändert."));
        return std::nullopt;
    }
    for (const QString& sentence : diagnostics)
        hooks.log(QStringLiteral("[Warnung] ") + sentence);

    Report report;
    report.sourceVCFSHA256 = *digest;
    QDateTime now = QDateTime::currentDateTimeUtc();
    report.createdAt = now.addMSecs(-now.time().msec());
    report.sampleName = request.sampleName;
    report.contig = request.contig;
    report.contigLength = length;
    if (row) {
        report.mappedReads = row->mappedReads;
        report.unmappedReads = row->unmappedReads;
    }
    report.variantRecords = records;
    if (depth) {
        report.meanDepthWholeContig = depth->meanDepth;
        report.meanDepthCoveredOrRegion = depth->meanDepth;
        report.maxDepth = depth->maxDepth;
        report.coveredBases = depth->coveredBases;
        if (depth->coveredBases)
            report.coveredFraction = double(*depth->coveredBases) / double(length);
    }
    report.diagnostics = diagnostics;
    if (request.classified.krakenReport)
        report.kraken2Report = FileQueries::lastComponent(*request.classified.krakenReport);
    if (request.classified.brackenOutput)
        report.brackenReport = FileQueries::lastComponent(*request.classified.brackenOutput);
    report.kraken2Status = request.classified.kraken2Status;
    report.brackenStatus = request.classified.brackenStatus;
    report.interpretationDE = interpretation;
    try {
        VeltorRuntime::writeAtomically(report.encoded(), request.summaryPath);
    } catch (...) {
        hooks.log(writeFailedPrefix + describeError(std::current_exception()));
        return std::nullopt;
    }
    return request.summaryPath;
}

} // namespace veltor::EBVSummary
