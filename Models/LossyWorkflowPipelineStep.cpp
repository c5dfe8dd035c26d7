#include "Models/LossyWorkflowPipelineStep.h"

#include "Services/Core/JsonCoding.h"

#include <algorithm>

namespace veltor {

LossyWorkflowPipelineStep LossyWorkflowPipelineStep::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodeError(QString(), QStringLiteral("expected an object"));
    const QJsonObject object = value.toObject();
    const QString rawType = json::string(object, QStringLiteral("type"));

    LossyWorkflowPipelineStep element;
    if (fromRaw<PipelineStepType>(rawType)) {
        element.known = WorkflowPipelineStepDefinition::fromJson(object);
        return element;
    }
    // A kind from a newer version: keep what can be kept, so that the step can be
    // written back and restored; nothing about it may make the preset unreadable.
    element.unsupportedRawType = rawType;
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (id.isString())
        element.unsupportedID = json::uuidFromText(id.toString());
    const QJsonValue enabled = object.value(QStringLiteral("isEnabled"));
    element.unsupportedIsEnabled = enabled.isBool() ? enabled.toBool() : true;
    return element;
}

LossyWorkflowPipelineStep::Split
LossyWorkflowPipelineStep::split(const QList<LossyWorkflowPipelineStep>& elements,
                                 const QList<UnsupportedWorkflowPipelineStep>& previouslyUnsupported)
{
    Split result;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const LossyWorkflowPipelineStep& element = elements.at(i);
        if (element.known) {
            result.steps.append(*element.known);
        } else {
            result.unsupported.append(UnsupportedWorkflowPipelineStep{element.unsupportedID,
                                                                      element.unsupportedRawType.value_or(QString()),
                                                                      element.unsupportedIsEnabled, i});
        }
    }

    QList<UnsupportedWorkflowPipelineStep> previous = previouslyUnsupported;
    std::stable_sort(previous.begin(), previous.end(),
                     [](const auto& a, const auto& b) { return a.originalIndex < b.originalIndex; });
    for (const UnsupportedWorkflowPipelineStep& entry : previous) {
        const std::optional<PipelineStepType> type = fromRaw<PipelineStepType>(entry.rawType);
        if (!type) {
            result.unsupported.append(entry);
            continue;
        }
        const WorkflowPipelineStepDefinition step{entry.id ? *entry.id : QUuid::createUuid(), *type, entry.isEnabled};
        const qint64 position = std::min<qint64>(std::max<qint64>(entry.originalIndex, 0), result.steps.size());
        result.steps.insert(qsizetype(position), step);
    }
    return result;
}

} // namespace veltor
