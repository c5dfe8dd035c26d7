// Requirement lists of a preset, derived from its steps and settings.
#include "Models/WorkflowPreset.h"

#include <QSet>

namespace veltor {
namespace {

// Output-format names that older presets stored among their panels.
bool isMicroarrayOutputFormat(const QString& value)
{
    return value == u"CombinedKit" || value == u"VeltorDeep" || value == u"MTHFR_Genetics";
}

} // namespace

bool isReferenceBuildIdentifier(const QString& identifier)
{
    return identifier.startsWith(u"hs") || identifier.startsWith(u"GRCh") || identifier.startsWith(u"hg");
}

QStringList WorkflowPreset::orderedUnique(const QStringList& values)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& value : values) {
        if (seen.contains(value))
            continue;
        seen.insert(value);
        result.append(value);
    }
    return result;
}

QStringList WorkflowPreset::requiredToolsFor(PipelineStepType type) const
{
    switch (type) {
    case PipelineStepType::callVariants:
        // Deliberately without tabix, unlike the step's default list.
        return {QStringLiteral("bcftools"), QStringLiteral("samtools")};
    case PipelineStepType::alignFASTQ: {
        QStringList tools{QStringLiteral("samtools"),
                          pipelineAligner == u"minimap2" ? QStringLiteral("minimap2") : QStringLiteral("bwa"),
                          pipelineMarkdup};
        if (fastqTrimEnabled.value_or(true))
            tools.append(QStringLiteral("fastp"));
        return orderedUnique(tools);
    }
    default: return defaultRequiredTools(type);
    }
}

QStringList WorkflowPreset::requiredReferencesFor(PipelineStepType type) const
{
    const QStringList defaults = defaultRequiredReferences(type);
    QStringList references;
    for (const QString& reference : defaults)
        references.append(referenceVeltor && isReferenceBuildIdentifier(reference) ? *referenceVeltor : reference);
    for (const QString& stored : requiredReferences)
        if (defaults.contains(stored))
            references.append(stored);
    return orderedUnique(references);
}

QStringList WorkflowPreset::requiredMicroarrayPanelsFor(PipelineStepType type) const
{
    const QStringList defaults = defaultRequiredMicroarrayPanels(type);
    if (defaults.isEmpty())
        return {};
    for (const QString& stored : requiredMicroarrayPanels)
        if (!isMicroarrayOutputFormat(stored))
            return {stored};
    return defaults;
}

QStringList WorkflowPreset::pipelineDerivedRequiredTools() const
{
    QStringList all;
    for (const WorkflowPipelineStepDefinition& step : pipelineSteps)
        all += requiredToolsFor(step.type);
    return orderedUnique(all);
}

QStringList WorkflowPreset::pipelineDerivedRequiredReferences() const
{
    QStringList all;
    for (const WorkflowPipelineStepDefinition& step : pipelineSteps)
        all += requiredReferencesFor(step.type);
    return orderedUnique(all);
}

QStringList WorkflowPreset::pipelineDerivedRequiredMicroarrayPanels() const
{
    QStringList all;
    for (const WorkflowPipelineStepDefinition& step : pipelineSteps)
        all += requiredMicroarrayPanelsFor(step.type);
    return orderedUnique(all);
}

WorkflowPreset WorkflowPreset::applyingPipelineDerivedRequirements() const
{
    WorkflowPreset copy = *this;
    if (pipelineSteps.isEmpty()) {
        copy.requiredTools = removingRetiredCaller(copy.requiredTools);
        return copy;
    }
    const QStringList references = pipelineDerivedRequiredReferences();
    // A duplicate marker named after the retired caller must not bring it back.
    copy.requiredTools = removingRetiredCaller(pipelineDerivedRequiredTools());
    copy.requiredReferences.clear();
    for (const QString& reference : references) {
        if ((referenceVeltor && reference == *referenceVeltor) || reference == u"dbsnp" || reference == u"clinvar")
            continue;
        copy.requiredReferences.append(reference);
    }
    copy.requiredMicroarrayPanels = pipelineDerivedRequiredMicroarrayPanels();
    if (!referenceVeltor) {
        for (const QString& reference : references) {
            if (isReferenceBuildIdentifier(reference)) {
                copy.referenceVeltor = reference;
                copy.requiredReferences.removeAll(reference);
                break;
            }
        }
    }
    return copy;
}

} // namespace veltor
