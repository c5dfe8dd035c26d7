#include "Services/Suite/Foundation/ReferenceDescriptor.h"

#include "Services/Core/JsonCoding.h"

#include <QJsonArray>

namespace veltor {

QJsonObject ReferenceDescriptor::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("usedByPipelines"), QJsonArray::fromStringList(usedByPipelines)},
                       {QStringLiteral("isRequired"), isRequired}};
    if (version)
        object.insert(QStringLiteral("version"), *version);
    if (relativePath)
        object.insert(QStringLiteral("relativePath"), *relativePath);
    return object;
}

ReferenceDescriptor ReferenceDescriptor::fromJson(const QJsonObject& object)
{
    ReferenceDescriptor descriptor;
    descriptor.id = json::string(object, QStringLiteral("id"));
    descriptor.name = json::string(object, QStringLiteral("name"));
    descriptor.version = json::optionalString(object, QStringLiteral("version"));
    descriptor.relativePath = json::optionalString(object, QStringLiteral("relativePath"));
    const QJsonArray pipelines = json::array(object, QStringLiteral("usedByPipelines"));
    for (const QJsonValue& pipeline : pipelines) {
        if (!pipeline.isString())
            throw JsonDecodeError(QStringLiteral("usedByPipelines"), QStringLiteral("expected an array of texts"));
        descriptor.usedByPipelines << pipeline.toString();
    }
    descriptor.isRequired = json::boolean(object, QStringLiteral("isRequired"));
    return descriptor;
}

} // namespace veltor
