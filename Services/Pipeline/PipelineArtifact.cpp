#include "Services/Pipeline/PipelineArtifact.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QString PipelineArtifact::fileName() const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QJsonObject PipelineArtifact::toJson() const
{
    return {{QStringLiteral("kind"), toRaw(kind)}, {QStringLiteral("path"), path}};
}

PipelineArtifact PipelineArtifact::fromJson(const QJsonObject& object)
{
    const QString raw = json::string(object, QStringLiteral("kind"));
    const std::optional<PipelineArtifactKind> kind = fromRaw<PipelineArtifactKind>(raw);
    if (!kind)
        throw JsonDecodeError(QStringLiteral("kind"), QStringLiteral("unknown artifact kind"));
    return {*kind, json::string(object, QStringLiteral("path"))};
}

} // namespace veltor
