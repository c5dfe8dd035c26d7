#include "Services/Suite/Foundation/VCFHeaderProbe.h"

#include "Platform/FileIdentity.h"
#include "Platform/FileQueries.h"
#include "Services/Core/JsonCoding.h"

#include <QJsonDocument>
#include <QVariant>

namespace veltor::VCFHeaderProbe {
namespace {

// A sidecar is a few hundred bytes.
constexpr qint64 maximumSidecarBytes = 1024 * 1024;

// An unsigned integer stored exactly. Values from 2^63 up (a modification time
// before 2001 has its sign bit set) come back from the JSON parser as doubles
// and are refused, so such a sidecar never fits rather than fitting wrongly.
std::optional<quint64> exactUnsigned(const QJsonObject& object, const QString& key)
{
    const QVariant value = object.value(key).toVariant();
    if (value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    const qint64 number = value.toLongLong();
    return number < 0 ? std::nullopt : std::optional<quint64>(quint64(number));
}

bool hasText(const std::optional<QString>& value)
{
    return value && !value->trimmed().isEmpty();
}

} // namespace

QJsonObject HeaderMetadata::toJson() const
{
    QJsonObject object;
    if (source)
        object.insert(QStringLiteral("source"), *source);
    if (version)
        object.insert(QStringLiteral("version"), *version);
    if (releaseDate)
        object.insert(QStringLiteral("releaseDate"), *releaseDate);
    return object;
}

HeaderMetadata HeaderMetadata::fromJson(const QJsonObject& object)
{
    return {json::optionalString(object, QStringLiteral("source")),
            json::optionalString(object, QStringLiteral("version")),
            json::optionalString(object, QStringLiteral("releaseDate"))};
}

QString sidecarURL(const QString& vcf)
{
    return vcf + QStringLiteral(".dbmeta.json");
}

std::optional<HeaderMetadata> cachedMetadata(const QString& vcf)
{
    const std::optional<QByteArray> bytes = FileQueries::readFile(sidecarURL(vcf), maximumSidecarBytes + 1);
    if (!bytes || bytes->size() > maximumSidecarBytes)
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject sidecar = document.object();

    HeaderMetadata metadata;
    QJsonObject identity;
    try {
        if (json::integer(sidecar, QStringLiteral("schemaVersion")) != 1)
            return std::nullopt;
        identity = json::object(sidecar, QStringLiteral("sourceIdentity"));
        metadata = HeaderMetadata::fromJson(json::object(sidecar, QStringLiteral("metadata")));
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
    const std::optional<quint64> size = exactUnsigned(identity, QStringLiteral("size"));
    const std::optional<quint64> time = exactUnsigned(identity, QStringLiteral("modificationTimeBits"));
    const std::optional<quint64> volume = exactUnsigned(identity, QStringLiteral("volume"));
    const std::optional<quint64> file = exactUnsigned(identity, QStringLiteral("file"));
    if (!size || !time || !volume || !file)
        return std::nullopt;

    const std::optional<FileIdentity> current = FileIdentity::of(vcf, true);
    if (!current || *size != quint64(current->size) || *time != current->modificationTimeBits()
        || *volume != current->device || *file != current->file)
        return std::nullopt;
    if (!hasText(metadata.source) && !hasText(metadata.version) && !hasText(metadata.releaseDate))
        return std::nullopt;
    return metadata;
}

} // namespace veltor::VCFHeaderProbe
