#include "Services/PipelineStatus/PipelinePrecheck.h"

#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineWorkflowInputResolver.h"
#include "Services/PipelineStatus/PipelineRequirementLists.h"

namespace veltor {
namespace {

using Kind = PipelinePreflightRequirementKind;
namespace Lists = PipelineRequirementLists;
namespace Availability = PipelineResourceAvailability;

bool hasEnabledStep(const WorkflowPreset& preset, PipelineStepType type)
{
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        if (step.isEnabled && step.type == type)
            return true;
    return false;
}

bool hasAnyEnabledStep(const WorkflowPreset& preset)
{
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        if (step.isEnabled)
            return true;
    return false;
}

QString buildLabel(VeltorBuild build)
{
    return toRaw(build); // the raw value is the display label
}

QString contigExample(bool chrPrefix)
{
    return chrPrefix ? QStringLiteral("chr1") : QStringLiteral("1");
}

bool isToolAvailable(const PipelineResourceState& state, const QString& name)
{
    return PipelineToolAvailability::isAvailable(name, state.tools, state.referenceLibraryPath, state.customToolsPath);
}

RequirementsList::Item row(const QString& label, bool installed)
{
    return {.label = label, .installed = installed};
}

} // namespace

bool PipelinePrecheck::isWorkflowPlausible(const WorkflowPreset& preset)
{
    if (!preset.isPipelinePlausible())
        return false;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        if (step.isEnabled && requiresDedicatedTab(step.type))
            return false;
    return true;
}

std::optional<QString> PipelinePrecheck::panelMismatch(const PipelineResourceState& state, const QString& panelKey,
                                                       const WorkflowPreset& preset, bool hasFASTQ)
{
    if (!hasEnabledStep(preset, PipelineStepType::extractMicroarray))
        return std::nullopt;
    const std::optional<PanelDescriptor> panel = PanelDescriptor::withID(panelKey);
    if (panel && panel->exceedsSNPExportLimit())
        return l10n(QStringLiteral("pipeline.preflight.panelTooLargeFormat"), panelKey);
    if (panel && panel->requiresIdentityReference() && panel->build != VeltorBuild::hg38)
        return l10n(QStringLiteral("pipeline.preflight.panelIdentityReferenceBuildFormat"), panelKey,
                    buildLabel(panel->build));
    // The workflow aligns with the preset's assembly itself: the loaded file does not decide.
    if (Availability::producedAlignmentAssembly(state, preset, hasFASTQ, PipelineStepType::extractMicroarray))
        return std::nullopt;
    if (!panel || !state.alignment || state.alignment->build == VeltorBuild::unknown)
        return std::nullopt;
    const BAMFile& file = *state.alignment;
    // hg19 and hs37d5 share coordinates; only hg38 against either of them conflicts.
    if ((panel->build == VeltorBuild::hg38) != (file.build == VeltorBuild::hg38))
        return l10n(QStringLiteral("pipeline.preflight.panelBuildMismatchFormat"), panelKey, buildLabel(panel->build),
                    buildLabel(file.build));
    if (panel->usesChrPrefix() != file.useChrPrefix)
        return l10n(QStringLiteral("pipeline.preflight.panelChrMismatchFormat"), panelKey,
                    contigExample(panel->usesChrPrefix()), contigExample(file.useChrPrefix));
    return std::nullopt;
}

QList<RequirementsList::Item> PipelinePrecheck::checklist(const PipelineResourceState& state,
                                                          const WorkflowPreset& preset)
{
    QList<RequirementsList::Item> items;
    for (const QString& tool : Lists::requiredTools(preset))
        items.append(row(tool, isToolAvailable(state, tool)));
    const bool hasFASTQ = state.hasFASTQ;
    for (const QString& key :
         Lists::requiredReferenceKeys(preset, hasFASTQ, state.alignment.has_value(), state.liftoverDirection))
        items.append(row(Availability::referenceDisplayName(key),
                         Availability::isReferenceAvailable(state, key, preset, hasFASTQ)));
    for (const QString& key : Lists::requiredPanelKeys(preset)) {
        items.append(row(l10n(QStringLiteral("pipeline.panelLabel"), key), Availability::isPanelAvailable(state, key)));
        if (const std::optional<QString> conflict = panelMismatch(state, key, preset, hasFASTQ))
            items.append(row(*conflict, false));
    }
    return items;
}

PipelinePreflightDecision PipelinePrecheck::decision(const PipelineResourceState& state, const WorkflowPreset& preset,
                                                     bool hasFASTQ, bool hasBAM)
{
    QList<PipelinePreflightRequirement> requirements;
    const PipelineWorkflowInputSet inputs = PipelineWorkflowInputResolver::requiredInputs(preset);
    const bool loaded = state.alignment.has_value();
    for (const PipelineWorkflowInput input : allCases<PipelineWorkflowInput>()) {
        if (!inputs.contains(input))
            continue;
        bool satisfied = false;
        switch (input) {
        case PipelineWorkflowInput::fastq: satisfied = hasFASTQ; break;
        case PipelineWorkflowInput::bam: satisfied = hasBAM; break;
        case PipelineWorkflowInput::fastqOrBam: satisfied = hasFASTQ || hasBAM; break;
        case PipelineWorkflowInput::bamToCRAM: satisfied = hasBAM && loaded && !state.alignment->isCRAM; break;
        case PipelineWorkflowInput::cramToBAM: satisfied = hasBAM && loaded && state.alignment->isCRAM; break;
        case PipelineWorkflowInput::liftoverVCF:
            satisfied = Availability::isRegularNonEmptyFile(state.liftoverInputVCF);
            break;
        }
        requirements.append({Kind::input, toRaw(input), satisfied, false});
    }
    for (const QString& tool : Lists::requiredTools(preset))
        requirements.append({Kind::tool, tool, isToolAvailable(state, tool), false});
    for (const QString& key : Lists::requiredReferenceKeys(preset, hasFASTQ, hasBAM, state.liftoverDirection))
        requirements.append({Kind::reference, key, Availability::isReferenceAvailable(state, key, preset, hasFASTQ), false});
    for (const QString& key : Lists::requiredPanelKeys(preset)) {
        requirements.append({Kind::microarrayPanel, key, Availability::isPanelAvailable(state, key), false});
        if (const std::optional<QString> conflict = panelMismatch(state, key, preset, hasFASTQ))
            requirements.append({Kind::microarrayPanel, *conflict, false, false});
    }
    return PipelinePreflightEvaluator::evaluate(requirements, hasAnyEnabledStep(preset), isWorkflowPlausible(preset));
}

} // namespace veltor
