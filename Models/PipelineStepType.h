#pragma once

#include "Models/WorkflowStepDataKind.h"
#include "Services/Core/EnumCoding.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

struct WorkflowPreset;

// The kind of one pipeline step. The raw values (the case names) identify a step
// kind wherever one is stored or compared: preset files, run journals,
// checkpoints, run manifests and step-cache descriptors. Never rename a case;
// add new ones at the end.
enum class PipelineStepType {
    alignFASTQ,
    bamToCRAM,
    cramToBAM,
    vcfLiftover,
    callVariants,
    qcCheck,
    mtHaplogroup,
    extractMTFASTA,
    extractMTBAM,
    extractMTVCF,
    extractMT,
    extractY,
    ebvVCF,
    polygenicScores,
    hlaTyping,
    aldyPGx,
    expansionHunter,
    kirT1KAnalysis,
    t1kHLATyping,
    kildaAnalysis,
    telomereContent,
    secondaryFindings,
    vcfAnnotate,
    vcfFilter,
    vcfVarQC,
    extractMicroarray,
    unmappedReads,
    hlaReport,
    medicalReport,
    pharmacogeneticsReport,
    diseaseAssociationReport,
    polygenicScoresReport,
    technicalAuditReport,
};

template <> struct EnumCases<PipelineStepType> {
    static constexpr std::array values{
        std::pair{PipelineStepType::alignFASTQ, std::string_view("alignFASTQ")},
        std::pair{PipelineStepType::bamToCRAM, std::string_view("bamToCRAM")},
        std::pair{PipelineStepType::cramToBAM, std::string_view("cramToBAM")},
        std::pair{PipelineStepType::vcfLiftover, std::string_view("vcfLiftover")},
        std::pair{PipelineStepType::callVariants, std::string_view("callVariants")},
        std::pair{PipelineStepType::qcCheck, std::string_view("qcCheck")},
        std::pair{PipelineStepType::mtHaplogroup, std::string_view("mtHaplogroup")},
        std::pair{PipelineStepType::extractMTFASTA, std::string_view("extractMTFASTA")},
        std::pair{PipelineStepType::extractMTBAM, std::string_view("extractMTBAM")},
        std::pair{PipelineStepType::extractMTVCF, std::string_view("extractMTVCF")},
        std::pair{PipelineStepType::extractMT, std::string_view("extractMT")},
        std::pair{PipelineStepType::extractY, std::string_view("extractY")},
        std::pair{PipelineStepType::ebvVCF, std::string_view("ebvVCF")},
        std::pair{PipelineStepType::polygenicScores, std::string_view("polygenicScores")},
        std::pair{PipelineStepType::hlaTyping, std::string_view("hlaTyping")},
        std::pair{PipelineStepType::aldyPGx, std::string_view("aldyPGx")},
        std::pair{PipelineStepType::expansionHunter, std::string_view("expansionHunter")},
        std::pair{PipelineStepType::kirT1KAnalysis, std::string_view("kirT1KAnalysis")},
        std::pair{PipelineStepType::t1kHLATyping, std::string_view("t1kHLATyping")},
        std::pair{PipelineStepType::kildaAnalysis, std::string_view("kildaAnalysis")},
        std::pair{PipelineStepType::telomereContent, std::string_view("telomereContent")},
        std::pair{PipelineStepType::secondaryFindings, std::string_view("secondaryFindings")},
        std::pair{PipelineStepType::vcfAnnotate, std::string_view("vcfAnnotate")},
        std::pair{PipelineStepType::vcfFilter, std::string_view("vcfFilter")},
        std::pair{PipelineStepType::vcfVarQC, std::string_view("vcfVarQC")},
        std::pair{PipelineStepType::extractMicroarray, std::string_view("extractMicroarray")},
        std::pair{PipelineStepType::unmappedReads, std::string_view("unmappedReads")},
        std::pair{PipelineStepType::hlaReport, std::string_view("hlaReport")},
        std::pair{PipelineStepType::medicalReport, std::string_view("medicalReport")},
        std::pair{PipelineStepType::pharmacogeneticsReport, std::string_view("pharmacogeneticsReport")},
        std::pair{PipelineStepType::diseaseAssociationReport, std::string_view("diseaseAssociationReport")},
        std::pair{PipelineStepType::polygenicScoresReport, std::string_view("polygenicScoresReport")},
        std::pair{PipelineStepType::technicalAuditReport, std::string_view("technicalAuditReport")},
    };
};

// Cases and raw values correspond one to one, so hashing the case hashes the raw value.
inline size_t qHash(PipelineStepType type, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}

// ---- Names and symbol ------------------------------------------------------

// The German and English display names. Engine messages, progress labels and the
// operation timeline always use the German one; pickers choose for themselves.
QString displayNameDE(PipelineStepType type);
QString displayNameEN(PipelineStepType type);
// A symbol name of the platform symbol catalogue ("arrow.right.circle"); the icon
// table maps it to one of our icons.
QString sfSymbol(PipelineStepType type);

// ---- Fixed per-step metadata ------------------------------------------------

// Tool identifiers as tool discovery and the readiness check know them, in order.
QStringList defaultRequiredTools(PipelineStepType type);
// Reference-resource identifiers; those beginning with "hs", "GRCh" or "hg" are
// reference assemblies that a preset's own reference replaces.
QStringList defaultRequiredReferences(PipelineStepType type);
QStringList defaultRequiredMicroarrayPanels(PipelineStepType type);
// The step's relative weight in the progress plan (until calibration knows better).
double pipelineCostWeight(PipelineStepType type);
// Steps that may not run inside a workflow (they need choices only their own tab
// offers); the engine and the readiness check refuse a preset that enables one.
bool requiresDedicatedTab(PipelineStepType type);
// Why such a step is offered disabled in the step picker (German).
QString dedicatedTabHint(PipelineStepType type);

// One group of the step picker: its German title and its kinds in order.
struct WorkflowTabGroup {
    QString title{};
    QList<PipelineStepType> cases{};
    bool operator==(const WorkflowTabGroup&) const = default;
};
// The step picker's groups: "Analyse", "Konvertierung", "Berichte". Three report
// kinds belong to no group.
QList<WorkflowTabGroup> allCasesByWorkflowTab();

// A one-line German summary of the settings the step uses under `preset`.
// Every kind has one; the optional result leaves room for kinds that have none.
std::optional<QString> settingsSummary(PipelineStepType type, const WorkflowPreset& preset);

// ---- Data flow (plausibility) -----------------------------------------------

// The step can run when at least one of these is available; empty: needs nothing.
QList<WorkflowStepDataKind> requiredInputAnyOf(PipelineStepType type);
// What the step makes available to the steps after it.
QList<WorkflowStepDataKind> producedDataKinds(PipelineStepType type);

} // namespace veltor
