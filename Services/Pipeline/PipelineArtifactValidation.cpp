#include "Services/Pipeline/PipelineArtifactValidation.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

namespace PipelineArtifactValidationCases {

QJsonObject InvalidExtension::toJson() const
{
    return {{QStringLiteral("expected"), expected}};
}

InvalidExtension InvalidExtension::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("expected"))};
}

QJsonObject MissingRequiredArtifact::toJson() const
{
    return {{QStringLiteral("artifact"), artifact.toJson()}};
}

MissingRequiredArtifact MissingRequiredArtifact::fromJson(const QJsonObject& object)
{
    return {PipelineArtifact::fromJson(json::object(object, QStringLiteral("artifact")))};
}

} // namespace PipelineArtifactValidationCases

QString PipelineArtifactValidationResult::message() const
{
    using namespace PipelineArtifactValidationCases;
    const QString name = artifact.fileName();
    return std::visit(
        [&](const auto& verdict) -> QString {
            using Case = std::decay_t<decltype(verdict)>;
            if constexpr (std::is_same_v<Case, InvalidExtension>)
                return QStringLiteral("Invalid extension for %1; expected %2").arg(name, verdict.expected);
            else if constexpr (std::is_same_v<Case, MissingRequiredArtifact>)
                return QStringLiteral("Missing required artifact: %1 for %2").arg(verdict.artifact.fileName(), name);
            else if constexpr (std::is_same_v<Case, Valid>)
                return QStringLiteral("Valid artifact: %1").arg(name);
            else if constexpr (std::is_same_v<Case, Missing>)
                return QStringLiteral("Missing artifact: %1").arg(name);
            else
                return QStringLiteral("Empty artifact: %1").arg(name);
        },
        validation);
}

} // namespace veltor
