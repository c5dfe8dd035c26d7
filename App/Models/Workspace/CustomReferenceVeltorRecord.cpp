#include "App/Models/Workspace/CustomReferenceVeltorRecord.h"

#include "Services/Core/JsonCoding.h"

#include <QJsonDocument>

namespace veltor {

QJsonObject CustomReferenceVeltorRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("filename"), filename},
                       {QStringLiteral("buildRawValue"), buildRawValue},
                       {QStringLiteral("sizeMB"), sizeMB}};
}

CustomReferenceVeltorRecord CustomReferenceVeltorRecord::fromJson(const QJsonObject& object)
{
    return CustomReferenceVeltorRecord{
        json::string(object, QStringLiteral("name")), json::string(object, QStringLiteral("filename")),
        json::string(object, QStringLiteral("buildRawValue")), json::integer(object, QStringLiteral("sizeMB"))};
}

QByteArray CustomReferenceVeltorRecord::encodeList(const QList<CustomReferenceVeltorRecord>& records)
{
    QJsonArray array;
    for (const CustomReferenceVeltorRecord& record : records)
        array.append(record.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<CustomReferenceVeltorRecord>> CustomReferenceVeltorRecord::decodeList(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<CustomReferenceVeltorRecord> records;
    try {
        for (const QJsonValue& value : document.array()) {
            if (!value.isObject())
                return std::nullopt;
            records << fromJson(value.toObject());
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    return records;
}

bool CustomReferenceVeltorRecord::isSafeFilename(const QString& filename)
{
    if (filename.isEmpty() || filename.startsWith(QLatin1Char('.')) || filename.toUtf8().size() > 255)
        return false;
    for (const QChar c : filename) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isSpace() || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c.isNull() || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

QList<CustomReferenceVeltorRecord>
CustomReferenceVeltorRecord::safeRecords(const QList<CustomReferenceVeltorRecord>& records)
{
    QList<CustomReferenceVeltorRecord> kept;
    for (const CustomReferenceVeltorRecord& record : records) {
        if (isSafeFilename(record.filename))
            kept << record;
    }
    return kept;
}

} // namespace veltor
