#include "Models/ArtifactReuse.h"

#include "Platform/FileQueries.h"
#include "Services/Core/JsonCoding.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace veltor {
namespace {

const QString sidecarSuffix = QStringLiteral(".veltor-artifact.json");

// Exactly `count` ASCII digits at `at`, as a number; -1 otherwise.
int digits(QStringView text, qsizetype at, qsizetype count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QDateTime requiredDate(const QJsonObject& object, const QString& key)
{
    const auto date = ArtifactReuse::parseInternetDateTime(json::string(object, key));
    if (!date)
        throw JsonDecodeError(key, QStringLiteral("expected an ISO 8601 date-time"));
    return *date;
}

} // namespace

std::optional<QDateTime> ArtifactReuse::parseInternetDateTime(QStringView text)
{
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || text[4] != u'-' || text[7] != u'-'
        || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != u'Z')
            return std::nullopt;
    } else {
        const QChar sign = text[19];
        const int offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if ((sign != u'+' && sign != u'-') || text[22] != u':' || offsetHours < 0 || offsetHours > 23
            || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
    }
    // The wall-clock time less its offset is the instant in UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QUrl ArtifactReuse::ArtifactProvenance::sidecarURL(const QUrl& artifact)
{
    QString path = artifact.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    QUrl sidecar = artifact.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    sidecar.setPath(folder + name + sidecarSuffix, QUrl::DecodedMode);
    return sidecar;
}

ArtifactReuse::ArtifactProvenance ArtifactReuse::ArtifactProvenance::fromJson(const QJsonObject& object)
{
    ArtifactProvenance record;
    record.schemaVersion = json::integer(object, QStringLiteral("schemaVersion"));
    const QString kind = json::string(object, QStringLiteral("artifactKind"));
    const auto parsedKind = fromRaw<Kind>(kind);
    if (!parsedKind)
        throw JsonDecodeError(QStringLiteral("artifactKind"), QStringLiteral("unknown kind ") + kind);
    record.artifactKind = *parsedKind;
    record.sampleName = json::string(object, QStringLiteral("sampleName"));
    record.sourcePath = json::string(object, QStringLiteral("sourcePath"));
    record.sourceFilename = json::string(object, QStringLiteral("sourceFilename"));
    if (const QJsonValue date = object.value(QStringLiteral("sourceModificationDate"));
        !date.isUndefined() && !date.isNull())
        record.sourceModificationDate = requiredDate(object, QStringLiteral("sourceModificationDate"));
    record.sourceFileSize = json::optionalInteger(object, QStringLiteral("sourceFileSize"));
    record.createdAt = requiredDate(object, QStringLiteral("createdAt"));
    return record;
}

std::optional<ArtifactReuse::ArtifactProvenance> ArtifactReuse::ArtifactProvenance::read(const QUrl& artifact)
{
    try {
        const QString path = sidecarURL(artifact).toLocalFile();
        if (path.isEmpty() || !QFileInfo::exists(path))
            return std::nullopt;
        // A provenance sidecar is a few hundred bytes.
        const FileQueries::FileContent content = FileQueries::readWholeFile(path, 1024 * 1024);
        if (content.error != 0)
            return std::nullopt;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(content.bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        return fromJson(document.object());
    } catch (...) {
        // Any failure means "no provenance" to every caller.
        return std::nullopt;
    }
}

std::optional<QDateTime> ArtifactReuse::modificationDate(const QUrl& file)
{
    const QFileInfo info(file.toLocalFile());
    if (file.toLocalFile().isEmpty() || !info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified.toUTC();
}

std::optional<qint64> ArtifactReuse::fileSize(const QUrl& file)
{
    const QFileInfo info(file.toLocalFile());
    if (file.toLocalFile().isEmpty() || !info.exists())
        return std::nullopt;
    return info.size();
}

} // namespace veltor
