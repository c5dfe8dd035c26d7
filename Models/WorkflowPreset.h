#pragma once

#include "Models/PipelinePlausibility.h"
#include "Models/PipelineStepType.h"
#include "Models/UnsupportedWorkflowPipelineStep.h"
#include "Models/WorkflowPipelineStepDefinition.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace veltor {

// The stored fields of a workflow preset, in declaration order, which is also the
// order of its JSON keys (each key is the field's name). The member defaults are
// the values taken when a key is absent on reading. Every member has an
// initializer, so a designated-initializer list may name only what it sets.
struct WorkflowPresetFields {
    QUuid id{};
    // What a user preset shows; built-ins show texts of their own (localizedName()).
    QString name{};
    QString description{};
    // Symbol name of the preset card's icon.
    QString icon{};
    // "#" and six hexadecimal digits.
    QString iconBackground = QStringLiteral("#8E8E93");
    bool isBuiltIn = false;
    // Reference assembly the steps use ("hs38d1").
    std::optional<QString> referenceVeltor{};
    std::optional<QString> outputSubdirectory{};
    // "bwa" or "minimap2".
    QString pipelineAligner = QStringLiteral("bwa");
    // "supplementary" or "secondary" (the aligner's mark-secondary mode).
    QString splitReadsMode = QStringLiteral("supplementary");
    // "samtools" or "picard".
    QString pipelineMarkdup = QStringLiteral("samtools");
    // Absent: the preset leaves the user's current trimming choice in place.
    std::optional<bool> fastqTrimEnabled{};
    QString haplogrepVersion = QStringLiteral("v3");
    QString haplogrepTree = QStringLiteral("phylotree-rcrs@17.2");
    // What a run needs: tool, reference-resource and microarray-panel identifiers.
    QStringList requiredTools{};
    QStringList requiredReferences{};
    QStringList requiredMicroarrayPanels{};
    // "CombinedKit", "VeltorDeep", "MTHFR_Genetics"; absent: the export's default.
    std::optional<QStringList> microarrayOutputFormats{};
    qint64 recommendedDiskGB = 0;
    QDateTime createdAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // In run order.
    QList<WorkflowPipelineStepDefinition> pipelineSteps{};
    // Steps of kinds this version does not know, held for writing back; absent
    // (never empty) when there are none.
    std::optional<QList<UnsupportedWorkflowPipelineStep>> unsupportedPipelineSteps{};

    bool operator==(const WorkflowPresetFields&) const = default;
};

// A named, ordered list of pipeline steps with the reference and tool settings a
// run of them uses and what the run needs. A plain value; every function is pure
// except usesGermanAppLanguage() (reads the settings) and the two that draw new
// random step identifiers.
//
// Build one from its fields, in order:
//   WorkflowPreset preset({.id = ..., .name = ..., .description = ..., .icon = ...});
struct WorkflowPreset : WorkflowPresetFields {
    WorkflowPreset() = default;
    // Stores every field as given, except that the retired variant caller is
    // removed from requiredTools.
    explicit WorkflowPreset(WorkflowPresetFields fields);

    bool operator==(const WorkflowPreset&) const = default;

    // ---- JSON ----------------------------------------------------------------

    // "id", "name", "description" and "icon" are required; every other key may be
    // absent or null and then takes its default. A present value of the wrong
    // type fails. "sambamba" as duplicate marker reads as "samtools". Steps of
    // unknown kinds are kept in unsupportedPipelineSteps; previously unsupported
    // steps whose kind is now known return to their places. Neither derives
    // requirements nor makes step identifiers unique. Throws JsonDecodeError.
    static WorkflowPreset fromJson(const QJsonObject& object);
    // All keys, the optional ones only when present; createdAt as seconds since
    // 2001-01-01, identifiers as upper-case UUID text.
    QJsonObject toJson() const;

    // ---- Texts ---------------------------------------------------------------

    // What to show: the stored texts for user presets, the fixed bilingual texts
    // for the known built-ins.
    QString localizedName() const;
    QString localizedDescription() const;
    // Whether the interface shows German: the settings' language choice, read on
    // every call, or the system locale when the choice is neither "de" nor "en".
    static bool usesGermanAppLanguage();

    // ---- Steps and requirements ---------------------------------------------

    // A copy in which every step identifier is unique: the first holder of an
    // identifier keeps it, later ones get new random identifiers.
    WorkflowPreset ensuringUniquePipelineStepIDs() const;
    // The tool list without the retired variant caller ("gatk", in any letter
    // case); everything else, duplicates included, keeps its order.
    static QStringList removingRetiredCaller(const QStringList& tools);

    // What one step of the given kind needs under this preset's settings.
    QStringList requiredToolsFor(PipelineStepType type) const;
    QStringList requiredReferencesFor(PipelineStepType type) const;
    QStringList requiredMicroarrayPanelsFor(PipelineStepType type) const;
    // The same over all steps (enabled and disabled), in step order, without
    // repetitions. Recomputed on every call.
    QStringList pipelineDerivedRequiredTools() const;
    QStringList pipelineDerivedRequiredReferences() const;
    QStringList pipelineDerivedRequiredMicroarrayPanels() const;
    // A copy whose requirement lists (and, when none is set, reference assembly)
    // follow from its steps. A preset without steps only loses the retired caller.
    WorkflowPreset applyingPipelineDerivedRequirements() const;

    // ---- Plausibility --------------------------------------------------------

    // The enabled steps that find none of their inputs among the user-supplied
    // data and the outputs of the enabled steps before them, in step order.
    QList<PipelinePlausibilityIssue> pipelinePlausibilityIssues() const;
    bool isPipelinePlausible() const;

private:
    static QStringList orderedUnique(const QStringList& values);
};

// Whether a reference identifier names a reference assembly ("hs38d1", "GRCh38",
// "hg19") rather than a further resource.
bool isReferenceBuildIdentifier(const QString& identifier);

} // namespace veltor
