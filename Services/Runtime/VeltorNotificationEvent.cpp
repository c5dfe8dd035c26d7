#include "Services/Runtime/VeltorNotificationEvent.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {
namespace {

const QString sampleNameKey = QStringLiteral("sampleName");

void putOptional(QJsonObject& object, const std::optional<QString>& value)
{
    if (value)
        object.insert(sampleNameKey, *value);
}

} // namespace

QJsonObject VeltorNotificationEvent::PipelineComplete::toJson() const
{
    QJsonObject object{{QStringLiteral("durationSeconds"), durationSeconds}};
    putOptional(object, sampleName);
    return object;
}

VeltorNotificationEvent::PipelineComplete VeltorNotificationEvent::PipelineComplete::fromJson(const QJsonObject& object)
{
    return {json::number(object, QStringLiteral("durationSeconds")), json::optionalString(object, sampleNameKey)};
}

QJsonObject VeltorNotificationEvent::PipelineFailed::toJson() const
{
    QJsonObject object;
    putOptional(object, sampleName);
    return object;
}

VeltorNotificationEvent::PipelineFailed VeltorNotificationEvent::PipelineFailed::fromJson(const QJsonObject& object)
{
    return {json::optionalString(object, sampleNameKey)};
}

QJsonObject VeltorNotificationEvent::PipelineCancelled::toJson() const
{
    return {{sampleNameKey, sampleName}};
}

VeltorNotificationEvent::PipelineCancelled
VeltorNotificationEvent::PipelineCancelled::fromJson(const QJsonObject& object)
{
    return {json::string(object, sampleNameKey)};
}

QJsonObject VeltorNotificationEvent::ReportReady::toJson() const
{
    return {{sampleNameKey, sampleName}};
}

VeltorNotificationEvent::ReportReady VeltorNotificationEvent::ReportReady::fromJson(const QJsonObject& object)
{
    return {json::string(object, sampleNameKey)};
}

QJsonObject VeltorNotificationEvent::ReportIncomplete::toJson() const
{
    return {{sampleNameKey, sampleName}};
}

VeltorNotificationEvent::ReportIncomplete VeltorNotificationEvent::ReportIncomplete::fromJson(const QJsonObject& object)
{
    return {json::string(object, sampleNameKey)};
}

QString VeltorNotificationEvent::kind() const
{
    struct Visitor {
        QString operator()(const PipelineComplete&) const { return QStringLiteral("pipeline.succeeded"); }
        QString operator()(const PipelineFailed&) const { return QStringLiteral("pipeline.failed"); }
        QString operator()(const PipelineCancelled&) const { return QStringLiteral("pipeline.cancelled"); }
        QString operator()(const ReportReady&) const { return QStringLiteral("report.ready"); }
        QString operator()(const ReportIncomplete&) const { return QStringLiteral("report.incomplete"); }
    };
    return std::visit(Visitor{}, m_case);
}

std::optional<QString> VeltorNotificationEvent::sampleIdentifier() const
{
    return std::visit([](const auto& c) -> std::optional<QString> { return c.sampleName; }, m_case);
}

VeltorNotificationEvent::PreferenceCategory VeltorNotificationEvent::preferenceCategory() const
{
    return std::visit(
        [](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, PipelineFailed>)
                return PreferenceCategory::failure;
            else if constexpr (std::is_same_v<C, PipelineCancelled>)
                return PreferenceCategory::intervention;
            else
                return PreferenceCategory::success;
        },
        m_case);
}

} // namespace veltor
