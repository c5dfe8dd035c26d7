#include "Services/Pipeline/PipelineStepCacheRecord.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QJsonObject PipelineStepCacheRecord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("stepID"), stepID},
        {QStringLiteral("fingerprint"), fingerprint.toJson()},
        {QStringLiteral("outputPaths"), QJsonArray::fromStringList(outputPaths)},
        {QStringLiteral("completedAt"), json::toReferenceSeconds(completedAt)},
    };
    if (outputFingerprints) {
        QJsonArray outputs;
        for (const PipelineFileFingerprint& output : *outputFingerprints)
            outputs.append(output.toJson());
        object.insert(QStringLiteral("outputFingerprints"), outputs);
    }
    return object;
}

PipelineStepCacheRecord PipelineStepCacheRecord::fromJson(const QJsonObject& object)
{
    PipelineStepCacheRecord record;
    record.stepID = json::string(object, QStringLiteral("stepID"));
    record.fingerprint = PipelineStepFingerprint::fromJson(json::object(object, QStringLiteral("fingerprint")));
    for (const QJsonValue& path : json::array(object, QStringLiteral("outputPaths"))) {
        if (!path.isString())
            throw JsonDecodeError(QStringLiteral("outputPaths"), QStringLiteral("expected strings"));
        record.outputPaths.append(path.toString());
    }
    record.completedAt = json::fromReferenceSeconds(json::number(object, QStringLiteral("completedAt")));
    const QJsonValue outputs = object.value(QStringLiteral("outputFingerprints"));
    if (!outputs.isUndefined() && !outputs.isNull()) {
        if (!outputs.isArray())
            throw JsonDecodeError(QStringLiteral("outputFingerprints"), QStringLiteral("expected an array"));
        QList<PipelineFileFingerprint> fingerprints;
        for (const QJsonValue& output : outputs.toArray()) {
            if (!output.isObject())
                throw JsonDecodeError(QStringLiteral("outputFingerprints"), QStringLiteral("expected objects"));
            fingerprints.append(PipelineFileFingerprint::fromJson(output.toObject()));
        }
        record.outputFingerprints = fingerprints;
    }
    return record;
}

} // namespace veltor
