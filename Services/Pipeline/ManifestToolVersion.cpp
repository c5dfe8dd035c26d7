#include "Services/Pipeline/ManifestToolVersion.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QJsonObject ManifestToolVersion::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    if (version)
        object.insert(QStringLiteral("version"), *version);
    if (executablePath)
        object.insert(QStringLiteral("executablePath"), *executablePath);
    if (sha256)
        object.insert(QStringLiteral("sha256"), *sha256);
    return object;
}

ManifestToolVersion ManifestToolVersion::fromJson(const QJsonObject& object)
{
    return {
        json::string(object, QStringLiteral("id")),
        json::string(object, QStringLiteral("name")),
        json::optionalString(object, QStringLiteral("version")),
        json::optionalString(object, QStringLiteral("executablePath")),
        json::optionalString(object, QStringLiteral("sha256")),
    };
}

} // namespace veltor
