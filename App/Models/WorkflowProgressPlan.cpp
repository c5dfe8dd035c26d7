#include "App/Models/WorkflowProgressPlan.h"

#include "Models/WorkflowPreset.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace veltor {

namespace {

QStringList keys(std::initializer_list<const char*> names)
{
    QStringList labels;
    for (const char* name : names)
        labels.append(l10n(QString::fromLatin1(name)));
    return labels;
}

QList<QStringList> mitochondrialGroups()
{
    return {keys({"operations.step.mt.extract", "operations.step.mt.indexBAM"}),
            keys({"operations.step.mt.callVariants", "operations.step.mt.indexVCF"}),
            keys({"pipeline.bam.step1RefIndex", "pipeline.bam.step2ConsensusFasta"}),
            keys({"operations.step.mt.prepareVCF", "operations.step.mt.classify"})};
}

QList<QStringList> t1kHLAGroup()
{
    return {keys({"operations.step.t1khla.prepare", "operations.step.t1khla.type", "operations.step.t1khla.save"})};
}

} // namespace

QList<QStringList> progressGroups(PipelineStepType type)
{
    using T = PipelineStepType;
    switch (type) {
    case T::alignFASTQ:
        return {keys({"operations.step.fastq.referenceIndex", "operations.step.fastq.trimming",
                      "operations.step.fastq.alignment", "operations.step.fastq.mateFix",
                      "operations.step.fastq.sorting", "operations.step.fastq.markDuplicates",
                      "operations.step.fastq.bamIndex", "operations.step.fastq.statistics"})};
    case T::bamToCRAM: return {keys({"operations.step.convert.bamToCram", "operations.step.convert.cramIndex"})};
    case T::cramToBAM: return {keys({"operations.step.convert.cramToBam", "operations.step.fastq.bamIndex"})};
    case T::vcfLiftover:
        return {QStringList{displayNameDE(type)} + keys({"operations.step.vcf.index", "operations.step.result.save"})};
    case T::callVariants: return {keys({"operations.step.vcf.call", "operations.step.vcf.index"})};
    case T::mtHaplogroup:
    case T::extractMT: return mitochondrialGroups();
    case T::extractMTFASTA: return {keys({"pipeline.bam.step1RefIndex", "pipeline.bam.step2ConsensusFasta"})};
    case T::extractMTBAM: return {keys({"operations.step.mt.extract", "operations.step.mt.indexBAM"})};
    case T::extractMTVCF: return {keys({"operations.step.mt.callVariants", "operations.step.mt.indexVCF"})};
    case T::extractY:
        return {keys({"operations.step.y.extract", "operations.step.y.indexBAM"}),
                keys({"operations.step.y.callVariants", "operations.step.y.indexVCF"})};
    case T::ebvVCF:
        return {keys({"operations.step.ebv.call", "operations.step.ebv.index", "operations.step.ebv.summary"})};
    case T::aldyPGx:
        return {keys({"operations.step.aldy.prepare", "operations.step.aldy.call", "operations.step.aldy.save"})};
    case T::expansionHunter:
        return {keys({"operations.step.expansion.prepare", "operations.step.expansion.analyze",
                      "operations.step.expansion.save"})};
    case T::kirT1KAnalysis:
        return {keys({"operations.step.kir.prepare", "operations.step.kir.type", "operations.step.kir.save"}),
                t1kHLAGroup().first()};
    case T::t1kHLATyping: return t1kHLAGroup();
    case T::kildaAnalysis:
        return {keys({"operations.step.kilda.prepare", "operations.step.kilda.count", "operations.step.kilda.read",
                      "operations.step.kilda.save"})};
    case T::telomereContent:
        return {keys(
            {"operations.step.telomere.prepare", "operations.step.telomere.measure", "operations.step.telomere.save"})};
    case T::secondaryFindings:
        return {keys({"operations.step.acmg.prepare", "operations.step.vcf.normalize", "operations.step.vcf.clinvar",
                      "operations.step.result.save"})};
    case T::vcfAnnotate:
        return {keys(
            {"operations.step.vcf.annotateRsids", "operations.step.vcf.fallbackIds", "operations.step.vcf.exportTSV"})};
    case T::extractMicroarray:
        return {keys({"operations.step.microarray.call", "operations.step.microarray.index",
                      "operations.step.vcf.annotateRsids", "operations.step.microarray.query",
                      "operations.step.microarray.outputs"})};
    case T::unmappedReads:
        return {keys(
            {"operations.step.unmapped.extract", "operations.step.fastq.bamIndex", "operations.step.unmapped.fastq"})};
    case T::hlaReport:
        return {keys({"operations.step.hla.resultRead", "operations.step.hla.reportCreate",
                      "operations.step.hla.reportBundle"})};
    case T::qcCheck:
    case T::polygenicScores:
    case T::hlaTyping:
    case T::vcfFilter:
    case T::vcfVarQC:
    case T::medicalReport:
    case T::pharmacogeneticsReport:
    case T::diseaseAssociationReport:
    case T::polygenicScoresReport:
    case T::technicalAuditReport: break;
    }
    return {QStringList{displayNameDE(type)}};
}

std::optional<QList<QList<double>>> progressGroupWeights(PipelineStepType type)
{
    switch (type) {
    case PipelineStepType::alignFASTQ: return QList<QList<double>>{{3, 8, 60, 5, 10, 5, 5, 4}};
    case PipelineStepType::extractMicroarray: return QList<QList<double>>{{70, 3, 15, 7, 5}};
    default: return std::nullopt;
    }
}

int progressStepCount(PipelineStepType type)
{
    int count = 0;
    for (const auto& group : progressGroups(type))
        count += int(group.size());
    return count;
}

int progressStepCount(const WorkflowPreset& preset)
{
    int count = 0;
    for (const auto& step : preset.pipelineSteps)
        if (step.isEnabled)
            count += progressStepCount(step.type);
    return count;
}

std::optional<std::pair<int, int>> progressStepRange(const WorkflowPreset& preset, const QUuid& stepID)
{
    int first = 1;
    for (const auto& step : preset.pipelineSteps) {
        if (!step.isEnabled)
            continue;
        const int count = progressStepCount(step.type);
        if (step.id == stepID)
            return std::pair{first, first + count - 1};
        first += count;
    }
    return std::nullopt;
}

QString workflowOperationTag(const QUuid& presetID)
{
    return QStringLiteral("workflow_") + json::uuidText(presetID);
}

std::optional<WorkflowProgressPlan> WorkflowProgressPlan::make(const WorkflowPreset& preset,
                                                               const QList<double>& weights)
{
    WorkflowProgressPlan plan;
    for (const auto& step : preset.pipelineSteps)
        if (step.isEnabled)
            plan.types.append(step.type);
    if (plan.types.isEmpty())
        return std::nullopt;
    plan.presetID = preset.id;
    plan.presetName = preset.name;
    plan.weights = weights;
    plan.startedAt = QDateTime::currentDateTime();
    return plan;
}

QStringList WorkflowProgressPlan::labels() const
{
    QStringList all;
    for (const auto type : types)
        for (const auto& labelsOfGroup : progressGroups(type))
            all += labelsOfGroup;
    return all;
}

int WorkflowProgressPlan::stageOffset() const
{
    int offset = 0;
    for (int index = 0; index < stage && index < types.size(); ++index)
        offset += progressStepCount(types.at(index));
    return offset;
}

int WorkflowProgressPlan::groupOffset() const
{
    if (stage < 0 || stage >= types.size())
        return 0;
    const auto groups = progressGroups(types.at(stage));
    int offset = 0;
    for (int index = 0; index < group && index < groups.size(); ++index)
        offset += int(groups.at(index).size());
    return offset;
}

ActiveOperation WorkflowProgressPlan::presenting(const ActiveOperation& operation) const
{
    const PipelineStepType type = types.at(std::clamp(stage, 0, int(types.size()) - 1));
    const auto groups = progressGroups(type);
    const int groupLabelCount = group >= 0 && group < groups.size() ? int(groups.at(group).size()) : 0;

    int stepInGroup = operation.step < 1 ? (groupLabelCount > 0 ? 1 : 0) : std::min(operation.step, groupLabelCount);
    const int overallStep = stageOffset() + groupOffset() + stepInGroup;

    QList<double> perLabelWeights;
    for (int index = 0; index < types.size() && index < weights.size(); ++index) {
        const int count = progressStepCount(types.at(index));
        for (int copy = 0; copy < count; ++copy)
            perLabelWeights.append(weights.at(index) / double(count));
    }

    const QStringList allLabels = labels();
    ActiveOperation presented;
    presented.section = AppSection::analyze;
    presented.tag = workflowOperationTag(presetID);
    presented.operationTitle = ActiveOperation::resolvedOperationTitle(
        AppSection::analyze, presented.tag, allLabels.isEmpty() ? operation.stepLabel : allLabels.first(), presetName);
    presented.step = std::max(overallStep, 0);
    presented.totalSteps = std::max(int(allLabels.size()), 1);
    presented.stepLabel = operation.stepLabel;
    presented.startedAt = startedAt;
    const bool weightsUsable = perLabelWeights.size() == presented.totalSteps
        && std::all_of(perLabelWeights.begin(), perLabelWeights.end(), [](double w) { return w > 0; });
    if (weightsUsable)
        presented.stepWeights = perLabelWeights;
    for (const auto& label : allLabels)
        presented.stepLabels.append(label.trimmed());
    presented.softProgress = 0;
    presented.etaText = std::nullopt;

    const double real = std::isnan(operation.realProgress) ? 0.0 : std::clamp(operation.realProgress, 0.0, 1.0);
    double total = 0;
    double before = 0;
    for (int index = 0; index < weights.size(); ++index) {
        total += weights.at(index);
        if (index < stage)
            before += weights.at(index);
    }
    const double stageWeight = stage >= 0 && stage < weights.size() ? weights.at(stage) : 0.0;
    const int typeCount = progressStepCount(type);
    double fraction = 0;
    if (total > 0 && typeCount > 0)
        fraction = (before + (real * groupLabelCount + groupOffset()) * stageWeight / typeCount) / total;
    else if (total > 0)
        fraction = before / total;
    presented.realProgress = fraction;
    presented.progress = fraction;
    presented.stepProgress = operation.stepProgress;
    return presented;
}

} // namespace veltor
