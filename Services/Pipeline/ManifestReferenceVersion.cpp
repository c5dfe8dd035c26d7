#include "Services/Pipeline/ManifestReferenceVersion.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QJsonObject ManifestReferenceVersion::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    const std::pair<QString, const std::optional<QString>*> optionals[] = {
        {QStringLiteral("version"), &version},         {QStringLiteral("path"), &path},
        {QStringLiteral("sha256"), &sha256},           {QStringLiteral("source"), &source},
        {QStringLiteral("releaseDate"), &releaseDate},
    };
    for (const auto& [key, value] : optionals)
        if (*value)
            object.insert(key, **value);
    return object;
}

ManifestReferenceVersion ManifestReferenceVersion::fromJson(const QJsonObject& object)
{
    return {
        json::string(object, QStringLiteral("id")),
        json::string(object, QStringLiteral("name")),
        json::optionalString(object, QStringLiteral("version")),
        json::optionalString(object, QStringLiteral("path")),
        json::optionalString(object, QStringLiteral("sha256")),
        json::optionalString(object, QStringLiteral("source")),
        json::optionalString(object, QStringLiteral("releaseDate")),
    };
}

} // namespace veltor
