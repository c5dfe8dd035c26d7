#include "Services/Coverage/VeltorProjectCoverage.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

bool VeltorProjectCoverage::matchesCurrentFiles(const QString& bamPath, bool isCRAM,
                                                const std::optional<QString>& referencePath) const
{
    if (!bamFingerprint.matchesCurrentFile(bamPath))
        return false;
    if (!isCRAM)
        return !referenceFingerprint;
    return referenceFingerprint && referencePath && referenceFingerprint->matchesCurrentFile(*referencePath);
}

QJsonObject VeltorProjectCoverage::toJson() const
{
    QJsonObject object{{QStringLiteral("bamFingerprint"), bamFingerprint.toJson()},
                       {QStringLiteral("summary"), summary.toJson()}};
    if (referenceFingerprint)
        object.insert(QStringLiteral("referenceFingerprint"), referenceFingerprint->toJson());
    return object;
}

VeltorProjectCoverage VeltorProjectCoverage::fromJson(const QJsonObject& object)
{
    VeltorProjectCoverage coverage;
    coverage.bamFingerprint = SNPFileFingerprint::fromJson(json::object(object, QStringLiteral("bamFingerprint")));
    const QJsonValue reference = object.value(QStringLiteral("referenceFingerprint"));
    if (!reference.isUndefined() && !reference.isNull()) {
        if (!reference.isObject())
            throw JsonDecodeError(QStringLiteral("referenceFingerprint"), QStringLiteral("not an object"));
        coverage.referenceFingerprint = SNPFileFingerprint::fromJson(reference.toObject());
    }
    coverage.summary = MosdepthSummary::fromJson(json::object(object, QStringLiteral("summary")));
    return coverage;
}

} // namespace veltor
