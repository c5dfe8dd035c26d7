#include "Models/PipelineStepType.h"

#include "Services/Core/Localization.h"

#include <string_view>

namespace veltor {
namespace {

enum class Tab { none, analysis, conversion, reports };

// The fixed facts of one step kind. Tools and references keep their order: the
// requirement lists a preset derives from them follow it.
struct StepFacts {
    PipelineStepType type;
    std::string_view symbol;
    std::string_view tools;      // identifiers separated by single spaces
    std::string_view references; // the same
    double weight;
    Tab tab;
};

using T = PipelineStepType;

// In declaration order: facts(type) indexes this table by the case's value.
constexpr StepFacts stepFacts[] = {
    {T::alignFASTQ, "arrow.right.circle", "bwa samtools fastp", "hs38d1", 50, Tab::conversion},
    {T::bamToCRAM, "arrow.left.arrow.right.circle", "samtools", "", 8, Tab::conversion},
    {T::cramToBAM, "arrow.left.arrow.right.circle", "samtools", "", 8, Tab::conversion},
    {T::vcfLiftover, "arrow.triangle.2.circlepath", "bcftools tabix", "", 3, Tab::conversion},
    {T::callVariants, "waveform.path.ecg", "bcftools samtools tabix", "hs38d1", 14, Tab::analysis},
    {T::qcCheck, "checkmark.seal", "fastp", "", 2, Tab::analysis},
    {T::mtHaplogroup, "circle.hexagongrid", "samtools bcftools tabix haplogrep3", "", 2, Tab::analysis},
    {T::extractMTFASTA, "circle.hexagongrid", "samtools bcftools", "hs38d1", 2, Tab::analysis},
    {T::extractMTBAM, "circle.hexagongrid", "samtools bcftools", "hs38d1", 2, Tab::analysis},
    {T::extractMTVCF, "circle.hexagongrid", "samtools bcftools", "hs38d1", 2, Tab::analysis},
    {T::extractMT, "circle.hexagongrid", "samtools bcftools tabix haplogrep3", "hs38d1", 5, Tab::analysis},
    {T::extractY, "figure.stand", "samtools", "hs38d1", 2, Tab::analysis},
    {T::ebvVCF, "cross.vial", "bcftools tabix", "hs38d1", 5, Tab::analysis},
    {T::polygenicScores, "chart.bar.xaxis", "python3", "", 5, Tab::analysis},
    {T::hlaTyping, "staroflife", "hla-la samtools bwa java picard", "", 14, Tab::analysis},
    {T::aldyPGx, "pills.circle", "aldy samtools", "", 5, Tab::analysis},
    {T::expansionHunter, "repeat.circle", "expansionhunter", "", 6, Tab::analysis},
    {T::kirT1KAnalysis, "person.text.rectangle", "t1k samtools", "t1k-kir-reference", 6, Tab::analysis},
    {T::t1kHLATyping, "staroflife", "t1k samtools", "t1k-hla-reference", 6, Tab::analysis},
    {T::kildaAnalysis, "waveform.path.ecg", "samtools kilda nextflow jellyfish bedtools python3", "", 8, Tab::analysis},
    {T::telomereContent, "timelapse", "telomerehunter2", "", 8, Tab::analysis},
    {T::secondaryFindings, "staroflife", "bcftools tabix", "", 8, Tab::analysis},
    {T::vcfAnnotate, "waveform.path.ecg", "bcftools tabix", "hs38d1", 5, Tab::analysis},
    {T::vcfFilter, "waveform.path.ecg", "bcftools tabix", "hs38d1", 3, Tab::analysis},
    {T::vcfVarQC, "waveform.path.ecg", "bcftools tabix", "hs38d1", 2, Tab::analysis},
    {T::extractMicroarray, "squareshape.split.2x2", "samtools bcftools tabix", "microarray-reference", 3,
     Tab::analysis},
    {T::unmappedReads, "tray.and.arrow.up", "samtools", "", 3, Tab::analysis},
    {T::hlaReport, "doc.richtext", "", "", 2, Tab::reports},
    {T::medicalReport, "cross.case", "", "", 2, Tab::reports},
    {T::pharmacogeneticsReport, "pills.circle", "", "", 2, Tab::reports},
    {T::diseaseAssociationReport, "list.bullet.clipboard", "", "", 2, Tab::none},
    {T::polygenicScoresReport, "chart.bar.xaxis", "", "", 2, Tab::none},
    {T::technicalAuditReport, "checklist", "", "", 2, Tab::none},
};

static_assert(std::size(stepFacts) == EnumCases<PipelineStepType>::values.size());
constexpr bool tableInDeclarationOrder()
{
    for (std::size_t i = 0; i < std::size(stepFacts); ++i)
        if (stepFacts[i].type != EnumCases<PipelineStepType>::values[i].first || int(stepFacts[i].type) != int(i))
            return false;
    return true;
}
static_assert(tableInDeclarationOrder());

const StepFacts& facts(PipelineStepType type)
{
    return stepFacts[static_cast<std::size_t>(type)];
}

QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

QStringList texts(std::string_view spaceSeparated)
{
    if (spaceSeparated.empty())
        return {};
    return text(spaceSeparated).split(u' ');
}

QString displayNameKey(PipelineStepType type)
{
    return QStringLiteral("workflow.step.") + toRaw(type);
}

} // namespace

QString displayNameDE(PipelineStepType type)
{
    return l10nIn(Language::german, displayNameKey(type));
}

QString displayNameEN(PipelineStepType type)
{
    return l10nIn(Language::english, displayNameKey(type));
}

QString sfSymbol(PipelineStepType type)
{
    return text(facts(type).symbol);
}

QStringList defaultRequiredTools(PipelineStepType type)
{
    return texts(facts(type).tools);
}

QStringList defaultRequiredReferences(PipelineStepType type)
{
    return texts(facts(type).references);
}

QStringList defaultRequiredMicroarrayPanels(PipelineStepType type)
{
    if (type == PipelineStepType::extractMicroarray)
        return {QStringLiteral("veltor-plus-hg38")};
    return {};
}

double pipelineCostWeight(PipelineStepType type)
{
    return facts(type).weight;
}

bool requiresDedicatedTab(PipelineStepType type)
{
    switch (type) {
    case PipelineStepType::polygenicScores:
    case PipelineStepType::diseaseAssociationReport:
    case PipelineStepType::polygenicScoresReport:
    case PipelineStepType::technicalAuditReport: return true;
    default: return false;
    }
}

QString dedicatedTabHint(PipelineStepType type)
{
    if (type == PipelineStepType::polygenicScores)
        return QStringLiteral("Nur im Analyse-Tab (benötigt ausgewählte Score-Dateien)");
    return QStringLiteral("Nur im Berichte-Tab ausführbar");
}

QList<WorkflowTabGroup> allCasesByWorkflowTab()
{
    const std::pair<Tab, QString> groups[] = {
        {Tab::analysis, QStringLiteral("Analyse")},
        {Tab::conversion, QStringLiteral("Konvertierung")},
        {Tab::reports, QStringLiteral("Berichte")},
    };
    QList<WorkflowTabGroup> result;
    for (const auto& [tab, title] : groups) {
        WorkflowTabGroup group{title, {}};
        for (const StepFacts& step : stepFacts)
            if (step.tab == tab)
                group.cases.append(step.type);
        result.append(std::move(group));
    }
    return result;
}

} // namespace veltor
