#include "Services/Pipeline/VeltorPipelineError.h"

#include "Services/Core/Localization.h"

#include <limits>

namespace veltor {
namespace {

QJsonObject detailJson(const QString& detail)
{
    return {{QStringLiteral("detail"), detail}};
}
QString detailFrom(const QJsonObject& object)
{
    return json::string(object, QStringLiteral("detail"));
}

} // namespace

QJsonObject VeltorPipelineError::MissingInput::toJson() const
{
    return detailJson(detail);
}
VeltorPipelineError::MissingInput VeltorPipelineError::MissingInput::fromJson(const QJsonObject& object)
{
    return {detailFrom(object)};
}

QJsonObject VeltorPipelineError::MissingTool::toJson() const
{
    return detailJson(detail);
}
VeltorPipelineError::MissingTool VeltorPipelineError::MissingTool::fromJson(const QJsonObject& object)
{
    return {detailFrom(object)};
}

QJsonObject VeltorPipelineError::MissingReference::toJson() const
{
    return detailJson(detail);
}
VeltorPipelineError::MissingReference VeltorPipelineError::MissingReference::fromJson(const QJsonObject& object)
{
    return {detailFrom(object)};
}

QJsonObject VeltorPipelineError::CommandFailed::toJson() const
{
    return {{QStringLiteral("command"), command},
            {QStringLiteral("exitCode"), exitCode},
            {QStringLiteral("stderr"), stderrText}};
}

VeltorPipelineError::CommandFailed VeltorPipelineError::CommandFailed::fromJson(const QJsonObject& object)
{
    const qint64 code = json::integer(object, QStringLiteral("exitCode"));
    if (code < std::numeric_limits<qint32>::min() || code > std::numeric_limits<qint32>::max())
        throw JsonDecodeError(QStringLiteral("exitCode"), QStringLiteral("out of the 32-bit range"));
    return {json::string(object, QStringLiteral("command")), qint32(code),
            json::string(object, QStringLiteral("stderr"))};
}

QJsonObject VeltorPipelineError::InvalidArtifact::toJson() const
{
    return {{QStringLiteral("detail"), detail}, {QStringLiteral("reason"), reason}};
}

VeltorPipelineError::InvalidArtifact VeltorPipelineError::InvalidArtifact::fromJson(const QJsonObject& object)
{
    return {detailFrom(object), json::string(object, QStringLiteral("reason"))};
}

QString VeltorPipelineError::errorDescription() const
{
    return std::visit(
        [](const auto& value) -> QString {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, MissingInput>)
                return l10n(QStringLiteral("pipelineError.missingInput"), value.detail);
            else if constexpr (std::is_same_v<Case, MissingTool>)
                return l10n(QStringLiteral("pipelineError.missingTool"), value.detail);
            else if constexpr (std::is_same_v<Case, MissingReference>)
                return l10n(QStringLiteral("pipelineError.missingReference"), value.detail);
            else if constexpr (std::is_same_v<Case, CommandFailed>)
                return l10n(QStringLiteral("pipelineError.commandFailed"), value.exitCode, value.command,
                            value.stderrText);
            else if constexpr (std::is_same_v<Case, InvalidArtifact>)
                return l10n(QStringLiteral("pipelineError.invalidArtifact"), value.detail, value.reason);
            else
                return l10n(QStringLiteral("pipelineError.cancelled"));
        },
        m_value);
}

} // namespace veltor
