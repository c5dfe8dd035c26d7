#include "Services/Pipeline/PipelineStepFingerprint.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineJSON_p.h"

#include <QJsonArray>

namespace veltor {

QJsonObject PipelineStepFingerprint::toJson() const
{
    QJsonArray inputs;
    for (const PipelineFileFingerprint& input : inputFiles)
        inputs.append(input.toJson());
    QJsonObject object{
        {QStringLiteral("inputFiles"), inputs},
        {QStringLiteral("parameters"), PipelineJSON::fromStringMap(parameters)},
        {QStringLiteral("toolVersions"), PipelineJSON::fromStringMap(toolVersions)},
        {QStringLiteral("referenceVersions"), PipelineJSON::fromStringMap(referenceVersions)},
    };
    if (runID)
        object.insert(QStringLiteral("runID"), *runID);
    return object;
}

PipelineStepFingerprint PipelineStepFingerprint::fromJson(const QJsonObject& object)
{
    PipelineStepFingerprint fingerprint;
    fingerprint.runID = json::optionalString(object, QStringLiteral("runID"));
    for (const QJsonValue& input : json::array(object, QStringLiteral("inputFiles"))) {
        if (!input.isObject())
            throw JsonDecodeError(QStringLiteral("inputFiles"), QStringLiteral("expected objects"));
        fingerprint.inputFiles.append(PipelineFileFingerprint::fromJson(input.toObject()));
    }
    fingerprint.parameters = PipelineJSON::stringMap(object, QStringLiteral("parameters"));
    fingerprint.toolVersions = PipelineJSON::stringMap(object, QStringLiteral("toolVersions"));
    fingerprint.referenceVersions = PipelineJSON::stringMap(object, QStringLiteral("referenceVersions"));
    return fingerprint;
}

size_t qHash(const PipelineStepFingerprint& fingerprint, size_t seed) noexcept
{
    seed = qHashMulti(seed, fingerprint.runID.has_value(), fingerprint.runID.value_or(QString()));
    seed = qHashRange(fingerprint.inputFiles.begin(), fingerprint.inputFiles.end(), seed);
    for (const QMap<QString, QString>* map :
         {&fingerprint.parameters, &fingerprint.toolVersions, &fingerprint.referenceVersions}) {
        seed = qHashMulti(seed, map->size());
        for (auto entry = map->begin(); entry != map->end(); ++entry)
            seed = qHashMulti(seed, entry.key(), entry.value());
    }
    return seed;
}

} // namespace veltor
