#include "Services/Analysis/SampleQC/MosdepthSummary.h"

#include "Platform/FileQueries.h"
#include "Services/Core/ByteLines.h"
#include "Services/Core/DecimalText.h"
#include "Services/Core/JsonCoding.h"

#include <QJsonArray>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace veltor {

namespace {

constexpr std::string_view header = "chrom\tlength\tbases\tmean\tmin\tmax";
constexpr qint64 maxSummaryBytes = qint64(64) << 20;

// mosdepth writes "%.2f"; any plain non-negative finite decimal is taken,
// never "nan", "inf", a sign or hexadecimal.
std::optional<double> meanValue(std::string_view field)
{
    if (field.empty() || field.front() < '0' || field.front() > '9')
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<QString> rowName(std::string_view field)
{
    if (field.empty() || field.find('\0') != std::string_view::npos)
        return std::nullopt;
    const QByteArray bytes(field.data(), qsizetype(field.size()));
    QString name = QString::fromUtf8(bytes);
    if (name.toUtf8() != bytes) // invalid UTF-8 was replaced
        return std::nullopt;
    return name;
}

std::optional<MosdepthSummary::Row> parseRow(std::string_view line)
{
    std::string_view fields[6];
    for (int i = 0; i < 6; ++i) {
        const size_t tab = line.find('\t');
        if (i < 5 && tab == std::string_view::npos)
            return std::nullopt;
        fields[i] = line.substr(0, tab);
        line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    MosdepthSummary::Row row;
    const auto name = rowName(fields[0]);
    const auto length = DecimalText::digitsOnly(fields[1]);
    const auto bases = DecimalText::digitsOnly(fields[2]);
    const auto mean = meanValue(fields[3]);
    const auto min = DecimalText::digitsOnly(fields[4]);
    const auto max = DecimalText::digitsOnly(fields[5]);
    if (!name || !length || !bases || !mean || !min || !max || *max < *min)
        return std::nullopt;
    return MosdepthSummary::Row{*name, *length, *bases, *mean, *min, *max};
}

} // namespace

std::optional<MosdepthSummary> MosdepthSummary::parse(QByteArrayView text)
{
    ByteLines lines(text);
    const auto first = lines.next();
    if (!first || *first != header)
        return std::nullopt;
    MosdepthSummary summary;
    while (const auto line = lines.next()) {
        auto row = parseRow(*line);
        if (!row)
            return std::nullopt;
        if (row->name == QLatin1String("total")) {
            if (summary.total)
                return std::nullopt;
            summary.total = std::move(*row);
        } else if (row->name == QLatin1String("total_region")) {
            if (summary.totalRegion)
                return std::nullopt;
            summary.totalRegion = std::move(*row);
        } else if (row->name.endsWith(QLatin1String("_region"))) {
            summary.regions.append(std::move(*row));
        } else {
            summary.contigs.append(std::move(*row));
        }
    }
    return summary;
}

std::optional<MosdepthSummary> MosdepthSummary::parseFile(const QString& path)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(path, maxSummaryBytes);
    if (content.error != 0)
        return std::nullopt;
    return parse(content.bytes);
}

QJsonObject MosdepthSummary::Row::toJson() const
{
    return {{QStringLiteral("chrom"), name},       {QStringLiteral("length"), length},
            {QStringLiteral("totalBases"), bases}, {QStringLiteral("meanCoverage"), mean},
            {QStringLiteral("minCoverage"), min},  {QStringLiteral("maxCoverage"), max}};
}

MosdepthSummary::Row MosdepthSummary::Row::fromJson(const QJsonObject& object)
{
    Row row;
    row.name = json::string(object, QStringLiteral("chrom"));
    row.length = json::integer(object, QStringLiteral("length"));
    row.bases = json::integer(object, QStringLiteral("totalBases"));
    row.mean = json::number(object, QStringLiteral("meanCoverage"));
    row.min = json::integer(object, QStringLiteral("minCoverage"));
    row.max = json::integer(object, QStringLiteral("maxCoverage"));
    return row;
}

namespace {

QJsonArray rowsToJson(const QList<MosdepthSummary::Row>& rows)
{
    QJsonArray array;
    for (const MosdepthSummary::Row& row : rows)
        array.append(row.toJson());
    return array;
}

QList<MosdepthSummary::Row> rowsFromJson(const QJsonObject& object, const QString& key)
{
    QList<MosdepthSummary::Row> rows;
    for (const QJsonValue& value : json::array(object, key)) {
        if (!value.isObject())
            throw JsonDecodeError(key, QStringLiteral("not an object"));
        rows.append(MosdepthSummary::Row::fromJson(value.toObject()));
    }
    return rows;
}

std::optional<MosdepthSummary::Row> optionalRow(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        throw JsonDecodeError(key, QStringLiteral("not an object"));
    return MosdepthSummary::Row::fromJson(value.toObject());
}

} // namespace

QJsonObject MosdepthSummary::toJson() const
{
    QJsonObject object{{QStringLiteral("perChromosome"), rowsToJson(contigs)},
                       {QStringLiteral("perRegion"), rowsToJson(regions)}};
    if (total)
        object.insert(QStringLiteral("total"), total->toJson());
    if (totalRegion)
        object.insert(QStringLiteral("totalRegion"), totalRegion->toJson());
    return object;
}

MosdepthSummary MosdepthSummary::fromJson(const QJsonObject& object)
{
    MosdepthSummary summary;
    summary.contigs = rowsFromJson(object, QStringLiteral("perChromosome"));
    summary.regions = rowsFromJson(object, QStringLiteral("perRegion"));
    summary.total = optionalRow(object, QStringLiteral("total"));
    summary.totalRegion = optionalRow(object, QStringLiteral("totalRegion"));
    return summary;
}

} // namespace veltor
