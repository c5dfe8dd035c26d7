#include "Services/Pipeline/PipelineRunJournal.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineJSON_p.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace veltor {
namespace {

QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

QDateTime dateFromText(const QString& text, const QString& key)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        throw JsonDecodeError(key, QStringLiteral("not an ISO 8601 date"));
    return date.toUTC();
}

QDateTime requiredDate(const QJsonObject& object, const QString& key)
{
    return dateFromText(json::string(object, key), key);
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key)
{
    const std::optional<QString> text = json::optionalString(object, key);
    if (!text)
        return std::nullopt;
    return dateFromText(*text, key);
}

QUuid requiredUuid(const QJsonObject& object, const QString& key)
{
    const std::optional<QUuid> uuid = json::uuidFromText(json::string(object, key));
    if (!uuid)
        throw JsonDecodeError(key, QStringLiteral("not a UUID"));
    return *uuid;
}

template <class E> E requiredCase(const QJsonObject& object, const QString& key)
{
    const std::optional<E> value = fromRaw<E>(json::string(object, key));
    if (!value)
        throw JsonDecodeError(key, QStringLiteral("unknown value"));
    return *value;
}

// Fingerprints keep their own keys; only the date is written as text here.
QJsonObject fingerprintJson(const PipelineFileFingerprint& fingerprint)
{
    QJsonObject object = fingerprint.toJson();
    if (fingerprint.modificationTime)
        object.insert(QStringLiteral("modificationTime"), dateText(*fingerprint.modificationTime));
    return object;
}

PipelineFileFingerprint fingerprintFromJson(QJsonObject object)
{
    const QString key = QStringLiteral("modificationTime");
    std::optional<QDateTime> date = optionalDate(object, key);
    object.remove(key);
    PipelineFileFingerprint fingerprint = PipelineFileFingerprint::fromJson(object);
    fingerprint.modificationTime = date;
    return fingerprint;
}

} // namespace

QJsonObject PipelineRunJournalStep::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("type"), type},
        {QStringLiteral("status"), QString(toRaw(status))},
    };
    if (startedAt)
        object.insert(QStringLiteral("startedAt"), dateText(*startedAt));
    if (finishedAt)
        object.insert(QStringLiteral("finishedAt"), dateText(*finishedAt));
    if (error)
        object.insert(QStringLiteral("error"), *error);
    return object;
}

PipelineRunJournalStep PipelineRunJournalStep::fromJson(const QJsonObject& object)
{
    return {requiredUuid(object, QStringLiteral("id")),
            json::string(object, QStringLiteral("type")),
            requiredCase<PipelineRunJournalStepStatus>(object, QStringLiteral("status")),
            optionalDate(object, QStringLiteral("startedAt")),
            optionalDate(object, QStringLiteral("finishedAt")),
            json::optionalString(object, QStringLiteral("error"))};
}

QJsonObject PipelineRunJournal::toJson() const
{
    QJsonArray inputArray;
    for (const PipelineFileFingerprint& input : inputs)
        inputArray.append(fingerprintJson(input));
    QJsonArray stepArray;
    for (const PipelineRunJournalStep& step : steps)
        stepArray.append(step.toJson());
    QJsonArray outputArray;
    for (const ManifestArtifact& output : outputs)
        outputArray.append(output.toJson());
    QJsonObject object{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("runID"), json::uuidText(runID)},
        {QStringLiteral("presetID"), json::uuidText(presetID)},
        {QStringLiteral("sampleID"), sampleID},
        {QStringLiteral("startedAt"), dateText(startedAt)},
        {QStringLiteral("termination"), QString(toRaw(termination))},
        {QStringLiteral("inputs"), inputArray},
        {QStringLiteral("toolVersions"), PipelineJSON::fromStringMap(toolVersions)},
        {QStringLiteral("referenceVersions"), PipelineJSON::fromStringMap(referenceVersions)},
        {QStringLiteral("parameters"), PipelineJSON::fromStringMap(parameters)},
        {QStringLiteral("steps"), stepArray},
        {QStringLiteral("outputs"), outputArray},
    };
    if (finishedAt)
        object.insert(QStringLiteral("finishedAt"), dateText(*finishedAt));
    return object;
}

PipelineRunJournal PipelineRunJournal::fromJson(const QJsonObject& object)
{
    PipelineRunJournal journal;
    journal.schemaVersion = json::string(object, QStringLiteral("schemaVersion"));
    journal.runID = requiredUuid(object, QStringLiteral("runID"));
    journal.presetID = requiredUuid(object, QStringLiteral("presetID"));
    journal.sampleID = json::string(object, QStringLiteral("sampleID"));
    journal.startedAt = requiredDate(object, QStringLiteral("startedAt"));
    journal.finishedAt = optionalDate(object, QStringLiteral("finishedAt"));
    journal.termination = requiredCase<WorkflowTerminationReason>(object, QStringLiteral("termination"));
    for (const QJsonValue& value : json::array(object, QStringLiteral("inputs")))
        journal.inputs.append(fingerprintFromJson(value.toObject()));
    journal.toolVersions = PipelineJSON::stringMap(object, QStringLiteral("toolVersions"));
    journal.referenceVersions = PipelineJSON::stringMap(object, QStringLiteral("referenceVersions"));
    journal.parameters = PipelineJSON::stringMap(object, QStringLiteral("parameters"));
    for (const QJsonValue& value : json::array(object, QStringLiteral("steps")))
        journal.steps.append(PipelineRunJournalStep::fromJson(value.toObject()));
    for (const QJsonValue& value : json::array(object, QStringLiteral("outputs")))
        journal.outputs.append(ManifestArtifact::fromJson(value.toObject()));
    return journal;
}

QByteArray PipelineRunJournal::encode() const
{
    // QJsonObject keeps its keys sorted and Qt never escapes "/".
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

PipelineRunJournal PipelineRunJournal::decode(const QByteArray& content)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonDecodeError(QString(), error.errorString());
    return fromJson(document.object());
}

} // namespace veltor
