#include "Services/Pipeline/PipelineStepFingerprint.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QMap<QString, QString> json::stringMap(const QJsonObject& object, const QString& key)
{
    const QJsonObject members = json::object(object, key);
    QMap<QString, QString> map;
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (!member.value().isString())
            throw JsonDecodeError(key, QStringLiteral("member %1 is not a string").arg(member.key()));
        map.insert(member.key(), member.value().toString());
    }
    return map;
}

QJsonObject json::fromStringMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto entry = map.begin(); entry != map.end(); ++entry)
        object.insert(entry.key(), entry.value());
    return object;
}

QJsonObject PipelineStepFingerprint::toJson() const
{
    QJsonArray inputs;
    for (const PipelineFileFingerprint& input : inputFiles)
        inputs.append(input.toJson());
    QJsonObject object{
        {QStringLiteral("inputFiles"), inputs},
        {QStringLiteral("parameters"), json::fromStringMap(parameters)},
        {QStringLiteral("toolVersions"), json::fromStringMap(toolVersions)},
        {QStringLiteral("referenceVersions"), json::fromStringMap(referenceVersions)},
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
    fingerprint.parameters = json::stringMap(object, QStringLiteral("parameters"));
    fingerprint.toolVersions = json::stringMap(object, QStringLiteral("toolVersions"));
    fingerprint.referenceVersions = json::stringMap(object, QStringLiteral("referenceVersions"));
    return fingerprint;
}

size_t qHash(const PipelineStepFingerprint& fingerprint, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, fingerprint.runID.has_value());
    if (fingerprint.runID)
        seed = combine(seed, *fingerprint.runID);
    for (const PipelineFileFingerprint& input : fingerprint.inputFiles)
        seed = combine(seed, qHash(input));
    for (const QMap<QString, QString>* map :
         {&fingerprint.parameters, &fingerprint.toolVersions, &fingerprint.referenceVersions}) {
        seed = combine(seed, map->size());
        for (auto entry = map->begin(); entry != map->end(); ++entry) {
            seed = combine(seed, entry.key());
            seed = combine(seed, entry.value());
        }
    }
    return seed;
}

} // namespace veltor
