#include "Services/Downloads/DownloadResumeRecord.h"

#include "Platform/FileQueries.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace veltor {

namespace {

constexpr qint64 maximumRecordBytes = 64 * 1024;
constexpr qsizetype maximumValidatorLength = 1024;
constexpr double maximumExactInteger = 9007199254740992.0; // 2^53

std::optional<qint64> exactCount(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > maximumExactInteger || std::floor(number) != number)
        return std::nullopt;
    return qint64(number);
}

} // namespace

QByteArray DownloadResumeRecord::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("url"), sourceURL.toString(QUrl::FullyEncoded));
    object.insert(QStringLiteral("bytes"), double(bytesHeld));
    if (validator)
        object.insert(QStringLiteral("validator"), *validator);
    if (expectedTotal)
        object.insert(QStringLiteral("total"), double(*expectedTotal));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DownloadResumeRecord> DownloadResumeRecord::decode(const QByteArray& bytes)
{
    if (bytes.size() > maximumRecordBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    DownloadResumeRecord record;
    if (!object.value(QStringLiteral("url")).isString())
        return std::nullopt;
    record.sourceURL = QUrl(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const QString scheme = record.sourceURL.scheme();
    if (!record.sourceURL.isValid() || record.sourceURL.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    const auto held = exactCount(object.value(QStringLiteral("bytes")));
    if (!held)
        return std::nullopt;
    record.bytesHeld = *held;
    if (object.contains(QStringLiteral("validator"))) {
        const QJsonValue value = object.value(QStringLiteral("validator"));
        if (!value.isString() || value.toString().isEmpty() || value.toString().size() > maximumValidatorLength)
            return std::nullopt;
        record.validator = value.toString();
    }
    if (object.contains(QStringLiteral("total"))) {
        const auto total = exactCount(object.value(QStringLiteral("total")));
        if (!total || *total < record.bytesHeld)
            return std::nullopt;
        record.expectedTotal = total;
    }
    return record;
}

std::optional<DownloadResumeRecord> DownloadResumeRecord::load(const QString& path)
{
    const FileQueries::FileContent content =
        FileQueries::readWholeFile(path, maximumRecordBytes, FileQueries::LinkPolicy::refuse);
    if (content.error != 0)
        return std::nullopt;
    return decode(content.bytes);
}

void DownloadResumeRecord::save(const QString& path) const
{
    VeltorRuntime::writeAtomically(encode(), path);
}

bool DownloadResumeRecord::describes(const QUrl& url, qint64 stagingBytes) const
{
    return stagingBytes > 0 && bytesHeld == stagingBytes && sourceURL.adjusted(QUrl::NormalizePathSegments)
        == url.adjusted(QUrl::NormalizePathSegments);
}

} // namespace veltor
