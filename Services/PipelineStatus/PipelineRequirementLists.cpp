#include "Services/PipelineStatus/PipelineRequirementLists.h"

#include "Services/Downloads/PanelDescriptor.h"
#include "Services/Pipeline/PipelineWorkflowInputResolver.h"
#include "Services/Tools/ToolFinder.h"

#include <QFileInfo>
#include <QSet>

namespace veltor {
namespace {

QList<PipelineStepType> enabledTypes(const WorkflowPreset& preset)
{
    QList<PipelineStepType> types;
    for (const WorkflowPipelineStepDefinition& step : preset.pipelineSteps)
        if (step.isEnabled)
            types.append(step.type);
    return types;
}

bool isMicroarrayOutputFormat(const QString& value)
{
    return value == u"CombinedKit" || value == u"VeltorDeep" || value == u"MTHFR_Genetics";
}

} // namespace

QStringList PipelineRequirementLists::orderedUnique(const QStringList& values)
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

QStringList PipelineRequirementLists::requiredTools(const WorkflowPreset& preset)
{
    QStringList tools;
    for (const PipelineStepType type : enabledTypes(preset))
        tools += preset.requiredToolsFor(type);
    tools += preset.requiredTools;
    return orderedUnique(tools);
}

QStringList PipelineRequirementLists::requiredReferenceKeys(const WorkflowPreset& preset, bool hasFASTQ, bool hasBAM,
                                                            LiftoverDirection liftoverDirection)
{
    const QList<PipelineStepType> types = enabledTypes(preset);
    QStringList keys;
    for (const PipelineStepType type : types)
        keys += preset.requiredReferencesFor(type);

    if (preset.referenceVeltor)
        keys.append(*preset.referenceVeltor);
    keys += preset.requiredReferences;
    if (types.contains(PipelineStepType::hlaTyping))
        keys.append(QStringLiteral("hla-la-graph"));
    if (types.contains(PipelineStepType::vcfLiftover)) {
        if (liftoverDirection == LiftoverDirection::hg38ToHg19)
            keys << QStringLiteral("liftover-chain-hg38-hg19") << QStringLiteral("liftover-target-hg19");
        else
            keys << QStringLiteral("liftover-chain-hg19-hg38") << QStringLiteral("liftover-target-hg38");
    }
    // Coordinates matter only when typing will see aligned reads.
    if (PipelineWorkflowInputResolver::effectiveAlignedReadsAvailable(preset, hasFASTQ, hasBAM)) {
        if (types.contains(PipelineStepType::kirT1KAnalysis))
            keys.append(QStringLiteral("t1k-kir-coordinate"));
        if (types.contains(PipelineStepType::t1kHLATyping))
            keys.append(QStringLiteral("t1k-hla-coordinate"));
    }
    if (types.contains(PipelineStepType::expansionHunter))
        keys.append(QStringLiteral("expansionhunter-reference"));
    if (types.contains(PipelineStepType::extractMicroarray)) {
        for (const QString& panelKey : requiredPanelKeys(preset)) {
            const std::optional<PanelDescriptor> panel = PanelDescriptor::withID(panelKey);
            if (panel && panel->requiresIdentityReference()) {
                keys.append(QStringLiteral("dbsnp"));
                break;
            }
        }
    }
    return orderedUnique(keys);
}

QStringList PipelineRequirementLists::requiredPanelKeys(const WorkflowPreset& preset)
{
    QStringList keys;
    for (const PipelineStepType type : enabledTypes(preset))
        keys += preset.requiredMicroarrayPanelsFor(type);
    for (const QString& stored : preset.requiredMicroarrayPanels)
        if (!isMicroarrayOutputFormat(stored))
            keys.append(stored);
    return orderedUnique(keys);
}

bool PipelineToolAvailability::isAvailable(const QString& name, const ToolPaths& tools,
                                           const std::optional<QString>& referenceLibraryPath,
                                           const std::optional<QString>& customToolPath)
{
    if (customToolPath && !QFileInfo(*customToolPath).isDir())
        return false;

    const std::pair<const char*, const std::optional<QString> ToolPaths::*> plain[] = {
        {"samtools", &ToolPaths::samtools}, {"bcftools", &ToolPaths::bcftools},
        {"tabix", &ToolPaths::tabix},       {"bwa", &ToolPaths::bwa},
        {"minimap2", &ToolPaths::minimap2}, {"java", &ToolPaths::java},
        {"python3", &ToolPaths::python3},   {"fastp", &ToolPaths::fastp},
        {"fastqc", &ToolPaths::fastqc},     {"bedtools", &ToolPaths::bedtools},
        {"nextflow", &ToolPaths::nextflow}, {"jellyfish", &ToolPaths::jellyfish},
        {"kilda", &ToolPaths::kilda},       {"aldy", &ToolPaths::aldy},
        {"hla-la", &ToolPaths::hlaLa},      {"expansionhunter", &ToolPaths::expansionHunter},
        {"telomerehunter2", &ToolPaths::telomereHunter2},
    };
    for (const auto& [toolName, field] : plain)
        if (name == QLatin1String(toolName))
            return (tools.*field).has_value();

    if (name == u"picard")
        return tools.picardJar.has_value() || tools.picardBin.has_value();
    if (name == u"haplogrep3")
        return tools.haplogrep3.has_value() ||
               ToolFinder::findHaplogrep3(referenceLibraryPath, customToolPath).has_value();
    if (name == u"t1k")
        return tools.t1k.has_value() || ToolFinder::findT1K(referenceLibraryPath, customToolPath, true).has_value();
    return false;
}

} // namespace veltor
