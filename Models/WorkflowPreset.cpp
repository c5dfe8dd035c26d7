#include "Models/WorkflowPreset.h"

#include "Models/LossyWorkflowPipelineStep.h"
#include "Services/Core/JsonCoding.h"

#include <QJsonArray>
#include <QSet>

namespace veltor {
namespace {

// A present, non-null value that is not an array fails; absent or null is none.
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        throw JsonDecodeError(key, QStringLiteral("expected an array"));
    return value.toArray();
}

std::optional<QStringList> optionalStringList(const QJsonObject& object, const QString& key)
{
    const std::optional<QJsonArray> array = optionalArray(object, key);
    if (!array)
        return std::nullopt;
    QStringList result;
    result.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i) {
        const QJsonValue item = array->at(i);
        if (!item.isString())
            throw JsonDecodeError(QStringLiteral("%1[%2]").arg(key).arg(i), QStringLiteral("expected a string"));
        result.append(item.toString());
    }
    return result;
}

QJsonArray toArray(const QStringList& values)
{
    QJsonArray array;
    for (const QString& value : values)
        array.append(value);
    return array;
}

// Reads the elements of an array with `read`, naming the failing element in the
// error so that a broken preset file can be repaired by hand.
template <class Read> auto readElements(const QJsonArray& array, const QString& key, Read read)
{
    QList<decltype(read(QJsonValue()))> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            result.append(read(array.at(i)));
        } catch (const JsonDecodeError& error) {
            const QString element = QStringLiteral("%1[%2]").arg(key).arg(i);
            throw JsonDecodeError(error.key().isEmpty() ? element : element + u'.' + error.key(), error.reason());
        }
    }
    return result;
}

QUuid requiredUuid(const QJsonObject& object, const QString& key)
{
    const std::optional<QUuid> uuid = json::uuidFromText(json::string(object, key));
    if (!uuid)
        throw JsonDecodeError(key, QStringLiteral("not a UUID"));
    return *uuid;
}

} // namespace

WorkflowPreset::WorkflowPreset(WorkflowPresetFields fields) : WorkflowPresetFields(std::move(fields))
{
    requiredTools = removingRetiredCaller(requiredTools);
}

QStringList WorkflowPreset::removingRetiredCaller(const QStringList& tools)
{
    QStringList result;
    result.reserve(tools.size());
    for (const QString& tool : tools)
        if (tool.toLower() != u"gatk")
            result.append(tool);
    return result;
}

WorkflowPreset WorkflowPreset::ensuringUniquePipelineStepIDs() const
{
    WorkflowPreset copy = *this;
    QSet<QUuid> seen;
    seen.reserve(copy.pipelineSteps.size());
    for (WorkflowPipelineStepDefinition& step : copy.pipelineSteps) {
        while (seen.contains(step.id))
            step.id = QUuid::createUuid();
        seen.insert(step.id);
    }
    return copy;
}

WorkflowPreset WorkflowPreset::fromJson(const QJsonObject& object)
{
    WorkflowPreset preset;
    preset.id = requiredUuid(object, QStringLiteral("id"));
    preset.name = json::string(object, QStringLiteral("name"));
    preset.description = json::string(object, QStringLiteral("description"));
    preset.icon = json::string(object, QStringLiteral("icon"));
    if (auto value = json::optionalString(object, QStringLiteral("iconBackground")))
        preset.iconBackground = *value;
    if (auto value = json::optionalBoolean(object, QStringLiteral("isBuiltIn")))
        preset.isBuiltIn = *value;
    preset.referenceVeltor = json::optionalString(object, QStringLiteral("referenceVeltor"));
    preset.outputSubdirectory = json::optionalString(object, QStringLiteral("outputSubdirectory"));
    if (auto value = json::optionalString(object, QStringLiteral("pipelineAligner")))
        preset.pipelineAligner = *value;
    if (auto value = json::optionalString(object, QStringLiteral("splitReadsMode")))
        preset.splitReadsMode = *value;
    if (auto value = json::optionalString(object, QStringLiteral("pipelineMarkdup")))
        preset.pipelineMarkdup = *value;
    // sambamba is no longer offered; its presets mark duplicates with samtools.
    if (preset.pipelineMarkdup == u"sambamba")
        preset.pipelineMarkdup = QStringLiteral("samtools");
    preset.fastqTrimEnabled = json::optionalBoolean(object, QStringLiteral("fastqTrimEnabled"));
    if (auto value = json::optionalString(object, QStringLiteral("haplogrepVersion")))
        preset.haplogrepVersion = *value;
    if (auto value = json::optionalString(object, QStringLiteral("haplogrepTree")))
        preset.haplogrepTree = *value;
    preset.requiredTools =
        removingRetiredCaller(optionalStringList(object, QStringLiteral("requiredTools")).value_or(QStringList()));
    preset.requiredReferences =
        optionalStringList(object, QStringLiteral("requiredReferences")).value_or(QStringList());
    preset.requiredMicroarrayPanels =
        optionalStringList(object, QStringLiteral("requiredMicroarrayPanels")).value_or(QStringList());
    preset.microarrayOutputFormats = optionalStringList(object, QStringLiteral("microarrayOutputFormats"));
    if (auto value = json::optionalInteger(object, QStringLiteral("recommendedDiskGB")))
        preset.recommendedDiskGB = *value;
    if (auto value = json::optionalNumber(object, QStringLiteral("createdAt")))
        preset.createdAt = json::fromReferenceSeconds(*value);

    const QString stepsKey = QStringLiteral("pipelineSteps");
    const QList<LossyWorkflowPipelineStep> elements =
        readElements(optionalArray(object, stepsKey).value_or(QJsonArray()), stepsKey,
                     [](const QJsonValue& value) { return LossyWorkflowPipelineStep::fromJson(value); });
    const QString unsupportedKey = QStringLiteral("unsupportedPipelineSteps");
    const QList<UnsupportedWorkflowPipelineStep> previouslyUnsupported = readElements(
        optionalArray(object, unsupportedKey).value_or(QJsonArray()), unsupportedKey, [](const QJsonValue& value) {
            if (!value.isObject())
                throw JsonDecodeError(QString(), QStringLiteral("expected an object"));
            return UnsupportedWorkflowPipelineStep::fromJson(value.toObject());
        });

    LossyWorkflowPipelineStep::Split split = LossyWorkflowPipelineStep::split(elements, previouslyUnsupported);
    preset.pipelineSteps = std::move(split.steps);
    if (!split.unsupported.isEmpty())
        preset.unsupportedPipelineSteps = std::move(split.unsupported);
    return preset;
}

QJsonObject WorkflowPreset::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), json::uuidText(id));
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("description"), description);
    object.insert(QStringLiteral("icon"), icon);
    object.insert(QStringLiteral("iconBackground"), iconBackground);
    object.insert(QStringLiteral("isBuiltIn"), isBuiltIn);
    if (referenceVeltor)
        object.insert(QStringLiteral("referenceVeltor"), *referenceVeltor);
    if (outputSubdirectory)
        object.insert(QStringLiteral("outputSubdirectory"), *outputSubdirectory);
    object.insert(QStringLiteral("pipelineAligner"), pipelineAligner);
    object.insert(QStringLiteral("splitReadsMode"), splitReadsMode);
    object.insert(QStringLiteral("pipelineMarkdup"), pipelineMarkdup);
    if (fastqTrimEnabled)
        object.insert(QStringLiteral("fastqTrimEnabled"), *fastqTrimEnabled);
    object.insert(QStringLiteral("haplogrepVersion"), haplogrepVersion);
    object.insert(QStringLiteral("haplogrepTree"), haplogrepTree);
    object.insert(QStringLiteral("requiredTools"), toArray(requiredTools));
    object.insert(QStringLiteral("requiredReferences"), toArray(requiredReferences));
    object.insert(QStringLiteral("requiredMicroarrayPanels"), toArray(requiredMicroarrayPanels));
    if (microarrayOutputFormats)
        object.insert(QStringLiteral("microarrayOutputFormats"), toArray(*microarrayOutputFormats));
    object.insert(QStringLiteral("recommendedDiskGB"), recommendedDiskGB);
    object.insert(QStringLiteral("createdAt"), json::toReferenceSeconds(createdAt));
    QJsonArray steps;
    for (const WorkflowPipelineStepDefinition& step : pipelineSteps)
        steps.append(step.toJson());
    object.insert(QStringLiteral("pipelineSteps"), steps);
    // Kept apart, never merged back into "pipelineSteps": a version that knows
    // their kind restores them to their recorded positions.
    if (unsupportedPipelineSteps) {
        QJsonArray unsupported;
        for (const UnsupportedWorkflowPipelineStep& step : *unsupportedPipelineSteps)
            unsupported.append(step.toJson());
        object.insert(QStringLiteral("unsupportedPipelineSteps"), unsupported);
    }
    return object;
}

} // namespace veltor
