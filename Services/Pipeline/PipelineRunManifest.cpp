#include "Services/Pipeline/PipelineRunManifest.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineJSON_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace veltor {

namespace {

// Internet date-time in UTC with whole seconds; fractions are dropped.
QString dateText(const QDateTime& date, const QString& key)
{
    const QDateTime utc = date.toUTC();
    if (!date.isValid() || utc.date().year() < 0 || utc.date().year() > 9999)
        throw JsonDecodeError(key, QStringLiteral("not a writable date"));
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Internet date-time ("Z" or a numeric offset), whole seconds only.
QDateTime parseDate(const QString& text, const QString& key)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        throw JsonDecodeError(key, QStringLiteral("not an internet date-time with whole seconds"));
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate day(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!day.isValid() || !time.isValid())
        throw JsonDecodeError(key, QStringLiteral("not a valid date"));
    int offsetSeconds = 0;
    if (!match.capturedView(8).isEmpty()) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            throw JsonDecodeError(key, QStringLiteral("not a valid time zone offset"));
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(8) == u"-" ? -1 : 1);
    }
    return QDateTime(day, time, Qt::UTC).addSecs(-offsetSeconds);
}

QDateTime date(const QJsonObject& object, const QString& key)
{
    return parseDate(json::string(object, key), key);
}

template <class T> QList<T> records(const QJsonObject& object, const QString& key)
{
    QList<T> list;
    for (const QJsonValue& element : json::array(object, key)) {
        if (!element.isObject())
            throw JsonDecodeError(key, QStringLiteral("expected objects"));
        list.append(T::fromJson(element.toObject()));
    }
    return list;
}

template <class T> QJsonArray toArray(const QList<T>& list)
{
    QJsonArray array;
    for (const T& element : list)
        array.append(element.toJson());
    return array;
}

} // namespace

QString PipelineRunManifest::fileName(const QString& sampleId)
{
    QString sample = sampleId;
    sample.replace(u'/', u'_').replace(QChar(0), u'_');
    return sample + QStringLiteral("_pipeline-run-manifest.json");
}

QJsonObject PipelineRunManifest::toJson() const
{
    QJsonObject object{
        {QStringLiteral("runId"), runId},
        {QStringLiteral("pipelineId"), pipelineId},
        {QStringLiteral("sampleId"), sampleId},
        {QStringLiteral("startedAt"), dateText(startedAt, QStringLiteral("startedAt"))},
        {QStringLiteral("status"), toRaw(status)},
        {QStringLiteral("inputs"), toArray(inputs)},
        {QStringLiteral("outputs"), toArray(outputs)},
        {QStringLiteral("tools"), toArray(tools)},
        {QStringLiteral("references"), toArray(references)},
        {QStringLiteral("parameters"), PipelineJSON::fromStringMap(parameters)},
    };
    if (schemaVersion)
        object.insert(QStringLiteral("schemaVersion"), *schemaVersion);
    if (finishedAt)
        object.insert(QStringLiteral("finishedAt"), dateText(*finishedAt, QStringLiteral("finishedAt")));
    return object;
}

PipelineRunManifest PipelineRunManifest::fromJson(const QJsonObject& object)
{
    PipelineRunManifest manifest;
    manifest.runId = json::string(object, QStringLiteral("runId"));
    manifest.pipelineId = json::string(object, QStringLiteral("pipelineId"));
    manifest.sampleId = json::string(object, QStringLiteral("sampleId"));
    manifest.startedAt = date(object, QStringLiteral("startedAt"));
    const std::optional<PipelineRunStatus> status =
        fromRaw<PipelineRunStatus>(json::string(object, QStringLiteral("status")));
    if (!status)
        throw JsonDecodeError(QStringLiteral("status"), QStringLiteral("unknown run status"));
    manifest.status = *status;
    manifest.inputs = records<ManifestArtifact>(object, QStringLiteral("inputs"));
    manifest.outputs = records<ManifestArtifact>(object, QStringLiteral("outputs"));
    manifest.tools = records<ManifestToolVersion>(object, QStringLiteral("tools"));
    manifest.references = records<ManifestReferenceVersion>(object, QStringLiteral("references"));
    manifest.parameters = PipelineJSON::stringMap(object, QStringLiteral("parameters"));
    manifest.schemaVersion = json::optionalString(object, QStringLiteral("schemaVersion"));
    if (const std::optional<QString> finished = json::optionalString(object, QStringLiteral("finishedAt")))
        manifest.finishedAt = parseDate(*finished, QStringLiteral("finishedAt"));
    return manifest;
}

QByteArray PipelineRunManifest::encode() const
{
    // QJsonObject keeps its keys sorted and Qt never escapes "/".
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

PipelineRunManifest PipelineRunManifest::decode(const QByteArray& content)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(QString(), QStringLiteral("not a JSON object"));
    return fromJson(document.object());
}

} // namespace veltor
