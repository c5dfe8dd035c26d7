#include "App/Models/PresetModelApplication.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltor {
namespace {

class PresetModels : public ::testing::Test {
protected:
    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};
    WorkspaceModel workspace{*defaults};
    AppModel app{*defaults};
    PresetModelApplication::ApplicationModels models{alignment, pipeline, workspace, app};
    PreferencesState& prefs = app.prefs();
};

TEST_F(PresetModels, ANewPresetTakesTheCurrentSettings)
{
    alignment.setFastqSelectedReference(QStringLiteral("GRCh38"));
    workspace.setCustomReferenceVeltorRecords(
        {{QStringLiteral("hs38d1"), QStringLiteral("hs38d1-own.fa"), QStringLiteral("hg38 / GRCh38"), 3200},
         {QStringLiteral("GRCh38"), QStringLiteral("grch38.fa"), QStringLiteral("hg38 / GRCh38"), 3100}});
    pipeline.setMicroarrayFormats({QStringLiteral("VeltorDeep"), QStringLiteral("CombinedKit")});
    prefs.setPipelineAligner(QStringLiteral("minimap2"));
    prefs.setBwaMarkSecondary(true);
    prefs.setPipelineMarkdup(QStringLiteral("picard"));
    prefs.setFastqTrimEnabled(false);
    prefs.setHaplogrep3Tree(QStringLiteral("phylotree-fu-rcrs@1.2"));
    const QList<WorkflowPipelineStepDefinition> steps{{QUuid::createUuid(), PipelineStepType::alignFASTQ, true}};

    const WorkflowPreset preset = PresetModelApplication::createFromCurrent(
        QStringLiteral("Mein Ablauf"), QStringLiteral("d"), QStringLiteral("star"), steps, models);
    EXPECT_FALSE(preset.id.isNull());
    EXPECT_FALSE(preset.isBuiltIn);
    EXPECT_EQ(preset.outputSubdirectory, QStringLiteral("Mein_Ablauf"));
    EXPECT_EQ(preset.referenceVeltor, QStringLiteral("GRCh38"));
    EXPECT_EQ(preset.requiredReferences, QStringList{"GRCh38"});
    EXPECT_EQ(preset.pipelineAligner, QStringLiteral("minimap2"));
    EXPECT_EQ(preset.splitReadsMode, QStringLiteral("secondary"));
    EXPECT_EQ(preset.pipelineMarkdup, QStringLiteral("picard"));
    EXPECT_EQ(preset.fastqTrimEnabled, false);
    EXPECT_EQ(preset.haplogrepVersion, QStringLiteral("v3"));
    EXPECT_EQ(preset.haplogrepTree, QStringLiteral("phylotree-fu-rcrs@1.2"));
    EXPECT_EQ(preset.requiredTools, (QStringList{"samtools", "minimap2", "bcftools"}));
    EXPECT_EQ(preset.microarrayOutputFormats, (QStringList{"CombinedKit", "VeltorDeep"}));
    EXPECT_EQ(preset.recommendedDiskGB, 13); // 3100 MB / 1000 + 10
    EXPECT_EQ(preset.pipelineSteps, steps);
    EXPECT_FALSE(preset.unsupportedPipelineSteps);
    EXPECT_LE(qAbs(preset.createdAt.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(PresetModels, ANewPresetWithoutReferenceOrWithAnUnfamiliarAligner)
{
    prefs.setPipelineAligner(QStringLiteral("bowtie2"));
    const WorkflowPreset preset =
        PresetModelApplication::createFromCurrent(QStringLiteral("a/b ../c"), {}, QStringLiteral("i"), {}, models);
    EXPECT_EQ(preset.requiredTools, (QStringList{"samtools", "bwa", "bcftools"}));
    EXPECT_EQ(preset.pipelineAligner, QStringLiteral("bowtie2"));
    EXPECT_FALSE(preset.referenceVeltor);
    EXPECT_TRUE(preset.requiredReferences.isEmpty());
    EXPECT_EQ(preset.recommendedDiskGB, 10);
    EXPECT_EQ(preset.splitReadsMode, QStringLiteral("supplementary"));
    EXPECT_EQ(preset.fastqTrimEnabled, true);
    EXPECT_EQ(preset.microarrayOutputFormats, QStringList{"CombinedKit"});
    // One folder inside the output folder, whatever the name holds.
    EXPECT_EQ(preset.outputSubdirectory, QStringLiteral("a_b_.._c"));
    EXPECT_EQ(PresetModelApplication::createFromCurrent(QStringLiteral(".."), {}, {}, {}, models).outputSubdirectory,
              QStringLiteral("__"));
}

TEST_F(PresetModels, ApplyingCopiesTheSettingsIntoTheModels)
{
    prefs.setBwaMarkSecondary(true);
    prefs.setFastqTrimEnabled(false);
    pipeline.setMicroarrayFormats({QStringLiteral("VeltorDeep")});
    WorkflowPreset preset({.id = QUuid::createUuid(),
                           .name = QStringLiteral("x"),
                           .description = QStringLiteral("d"),
                           .icon = QStringLiteral("i"),
                           .referenceVeltor = QStringLiteral("hs38d1"),
                           .pipelineAligner = QStringLiteral("minimap2"),
                           .splitReadsMode = QStringLiteral("supplementary"),
                           .pipelineMarkdup = QStringLiteral("picard"),
                           .haplogrepVersion = QStringLiteral("v2"),
                           .haplogrepTree = QStringLiteral("tree"),
                           .requiredMicroarrayPanels = {QStringLiteral("mthfr-hg38"), QStringLiteral("hg38")}});

    PresetModelApplication::apply(preset, models);
    EXPECT_EQ(alignment.fastqSelectedReference(), QStringLiteral("hs38d1"));
    EXPECT_EQ(prefs.pipelineAligner(), QStringLiteral("minimap2"));
    EXPECT_FALSE(prefs.bwaMarkSecondary());
    EXPECT_EQ(prefs.pipelineMarkdup(), QStringLiteral("picard"));
    EXPECT_FALSE(prefs.fastqTrimEnabled()); // the preset leaves it as it was
    EXPECT_EQ(prefs.haplogrepVersion(), QStringLiteral("v2"));
    EXPECT_EQ(prefs.haplogrep3Tree(), QStringLiteral("tree"));
    EXPECT_EQ(pipeline.selectedMicroarrayPanelFilename(), QStringLiteral("VAZER-Uvezorev_hg38_ref.tab.gz"));
    EXPECT_EQ(pipeline.microarrayFormats(), QSet<QString>{"CombinedKit"});
    EXPECT_EQ(workspace.activePresetId(), preset.id);

    // Each preference went to its own defaults key.
    EXPECT_EQ(defaults->value("pipelineAligner").toString(), QStringLiteral("minimap2"));
    EXPECT_FALSE(defaults->boolean("bwaMarkSecondary"));
    EXPECT_EQ(defaults->value("pipelineMarkdup").toString(), QStringLiteral("picard"));
    EXPECT_EQ(defaults->value("haplogrep3Tree").toString(), QStringLiteral("tree"));
    EXPECT_EQ(defaults->value("selectedMicroarrayPanelFilename").toString(),
              QStringLiteral("VAZER-Uvezorev_hg38_ref.tab.gz"));
    EXPECT_EQ(defaults->value("activePresetId").toString(), json::uuidText(preset.id));

    // No reference keeps the selection; a panel outside the catalogue selects none.
    preset.referenceVeltor.reset();
    preset.requiredMicroarrayPanels = {QStringLiteral("VeltorDeep")};
    preset.microarrayOutputFormats = QStringList{QStringLiteral("MTHFR_Genetics")};
    preset.fastqTrimEnabled = true;
    PresetModelApplication::apply(preset, models);
    EXPECT_EQ(alignment.fastqSelectedReference(), QStringLiteral("hs38d1"));
    EXPECT_FALSE(pipeline.selectedMicroarrayPanelFilename());
    EXPECT_FALSE(defaults->contains("selectedMicroarrayPanelFilename"));
    EXPECT_EQ(pipeline.microarrayFormats(), QSet<QString>{"MTHFR_Genetics"});
    EXPECT_TRUE(prefs.fastqTrimEnabled());
}

TEST_F(PresetModels, ModelsNotifyOnlyOnChangeAndComeBackFromTheDefaults)
{
    QSignalSpy aligner(&prefs, &PreferencesState::pipelineAlignerChanged);
    QSignalSpy reference(&alignment, &AlignmentModel::fastqSelectedReferenceChanged);
    QSignalSpy formats(&pipeline, &PipelineModel::microarrayFormatsChanged);
    QSignalSpy active(&workspace, &WorkspaceModel::activePresetIdChanged);
    const QUuid id = QUuid::createUuid();
    for (int i = 0; i < 2; ++i) {
        prefs.setPipelineAligner(QStringLiteral("minimap2"));
        alignment.setFastqSelectedReference(QStringLiteral("hs38d1"));
        pipeline.setMicroarrayFormats({QStringLiteral("VeltorDeep")});
        workspace.setActivePresetId(id);
    }
    EXPECT_EQ(aligner.count(), 1);
    EXPECT_EQ(reference.count(), 1);
    EXPECT_EQ(formats.count(), 1);
    EXPECT_EQ(active.count(), 1);

    const AppModel reopened(*defaults);
    EXPECT_EQ(reopened.prefs().pipelineAligner(), QStringLiteral("minimap2"));
    EXPECT_EQ(reopened.prefs().pipelineMarkdup(), QStringLiteral("samtools"));
    EXPECT_TRUE(reopened.prefs().fastqTrimEnabled());
    EXPECT_EQ(WorkspaceModel(*defaults).activePresetId(), id);
}

} // namespace
} // namespace veltor
