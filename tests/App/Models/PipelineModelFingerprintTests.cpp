#include "App/Models/PipelineModel.h"

#include "Services/Workflow/PipelineError.h"
#include "Services/Workflow/PipelineWorkflowReliabilityRuntime.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Models/WorkflowPreset.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "support/TestRoot.h"

#include <QDir>

#include <gtest/gtest.h>

namespace veltor {
namespace {

QList<WorkflowPipelineStepDefinition> steps(const QList<PipelineStepType>& types)
{
    QList<WorkflowPipelineStepDefinition> result;
    for (PipelineStepType type : types)
        result << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
    return result;
}

QStringList ids(const QList<ManifestReferenceVersion>& descriptors)
{
    QStringList result;
    for (const ManifestReferenceVersion& descriptor : descriptors)
        result << descriptor.id;
    return result;
}

std::optional<ManifestReferenceVersion> find(const QList<ManifestReferenceVersion>& descriptors, const QString& id)
{
    for (const ManifestReferenceVersion& descriptor : descriptors)
        if (descriptor.id == id)
            return descriptor;
    return std::nullopt;
}

class WorkflowFingerprint : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline.setAppModel(&app);
        pipeline.setToolsModel(&tools);
        pipeline.setWorkspaceModel(&workspace);
        pipeline.setAlignmentModel(&alignment);
        // A budget from fixed facts: the recorded thread count must not follow
        // the machine's free memory at the moment of the test.
        pipeline.setThreadLimitProbe([this] { return fixedBudget.threadLimit(); });
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Komplett");
    }
    BAMFile bam(const QString& path, VeltorBuild build = VeltorBuild::hg38)
    {
        BAMFile file(QUrl::fromLocalFile(path), false);
        file.build = build;
        return file;
    }

    test::TestRoot test;
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    AppModel app{*defaults};
    ToolsModel tools{*defaults};
    WorkspaceModel workspace{*defaults};
    AlignmentModel alignment;
    PipelineModel pipeline{*defaults};
    const ExecutionResourceBudget fixedBudget{
        ResourceProfile::balanced, 8, 8, false, quint64(64) << 30, ExecutionResourceBudget::MemoryPressure::normal,
        ThermalState::nominal};
    WorkflowPreset preset;
};

TEST_F(WorkflowFingerprint, ParametersHaveTheEighteenKeys)
{
    const auto enabled = steps({PipelineStepType::alignFASTQ, PipelineStepType::callVariants});
    const QMap<QString, QString> parameters = pipeline.workflowFingerprintParameters(preset, enabled);
    const QString threads = QString::number(fixedBudget.threadLimit());
    ASSERT_EQ(threads, QStringLiteral("6")); // the balanced share of eight processors with ample memory
    const QMap<QString, QString> expected{
        {QStringLiteral("workflow.presetId"), json::uuidText(preset.id)},
        {QStringLiteral("workflow.enabledSteps"), QStringLiteral("alignFASTQ,callVariants")},
        {QStringLiteral("workflow.resumeSchema"), QStringLiteral("2")},
        {QStringLiteral("workflow.appVersion"), QStringLiteral("development")},
        {QStringLiteral("workflow.appBuild"), QStringLiteral("development")},
        {QStringLiteral("alignFASTQ.implementation"), QStringLiteral("fastp-bwa-picard-v2")},
        {QStringLiteral("alignFASTQ.aligner"), QStringLiteral("bwa")},
        {QStringLiteral("alignFASTQ.markdup"), QStringLiteral("samtools")},
        {QStringLiteral("alignFASTQ.trimEnabled"), QStringLiteral("false")}, // no fastp known
        {QStringLiteral("alignFASTQ.threads"), threads},
        {QStringLiteral("callVariants.implementation"), QStringLiteral("bcftools-mpileup-call-v2")},
        {QStringLiteral("callVariants.caller"), QStringLiteral("bcftools")},
        {QStringLiteral("callVariants.threads"), threads},
        {QStringLiteral("aldyPGx.implementation"), QStringLiteral("aldy-wrapper-v2")},
        {QStringLiteral("aldyPGx.veltor"), QStringLiteral("hg38")},
        {QStringLiteral("aldyPGx.profile"), QStringLiteral("wgs")},
        {QStringLiteral("expansionHunter.implementation"), QStringLiteral("expansionhunter-catalog-v2")},
        {QStringLiteral("kildaAnalysis.implementation"), QStringLiteral("kilda-nextflow-v2")},
    };
    EXPECT_EQ(parameters, expected);
    EXPECT_EQ(pipeline.workflowFingerprintParameters(preset, enabled), parameters); // stable
    EXPECT_EQ(pipeline.workflowFingerprintParameters(preset, {}).value(QStringLiteral("workflow.enabledSteps")),
              QString());
    EXPECT_EQ(pipeline.workflowFingerprintParameters(preset, {}).size(), 18);
}

TEST_F(WorkflowFingerprint, EveryInputChangeChangesTheParameters)
{
    const auto enabled = steps({PipelineStepType::alignFASTQ, PipelineStepType::aldyPGx});
    const QMap<QString, QString> base = pipeline.workflowFingerprintParameters(preset, enabled);
    const QList<std::pair<const char*, std::function<void()>>> changes{
        {"aligner", [&] { app.prefs().setPipelineAligner(QStringLiteral("minimap2")); }},
        {"markdup", [&] { app.prefs().setPipelineMarkdup(QStringLiteral("picard")); }},
        {"fastp",
         [&] {
             ToolPaths paths;
             paths.fastp = QStringLiteral("/usr/bin/fastp");
             tools.setTools(paths);
         }},
        {"build", [&] { workspace.setBamFile(bam(QStringLiteral("/d/s.bam"), VeltorBuild::hs37d5)); }},
        {"sample", [&] { workspace.setBamFile(bam(QStringLiteral("/d/NA10860.bam"))); }},
    };
    for (const auto& [name, change] : changes) {
        const QMap<QString, QString> before = pipeline.workflowFingerprintParameters(preset, enabled);
        change();
        EXPECT_NE(pipeline.workflowFingerprintParameters(preset, enabled), before) << name;
    }
    EXPECT_NE(pipeline.workflowFingerprintParameters(preset, steps({PipelineStepType::aldyPGx})), base);
    WorkflowPreset other = preset;
    other.id = QUuid::createUuid();
    EXPECT_NE(pipeline.workflowFingerprintParameters(other, enabled),
              pipeline.workflowFingerprintParameters(preset, enabled));
}

TEST_F(WorkflowFingerprint, AssemblyClassAndProfile)
{
    const auto value = [&](const char* key) {
        return pipeline.workflowFingerprintParameters(preset, {}).value(QString::fromLatin1(key));
    };
    for (const auto& [reference, expected] : QList<std::pair<QString, QString>>{
             {QStringLiteral("GRCh37"), QStringLiteral("hg19")},
             {QStringLiteral("grch37-decoy"), QStringLiteral("hg19")},
             {QStringLiteral("hs37d5"), QStringLiteral("hg19")},
             {QStringLiteral("HG19"), QStringLiteral("hg19")},
             {QStringLiteral("hs38DH"), QStringLiteral("hg38")},
         }) {
        preset.referenceVeltor = reference;
        EXPECT_EQ(value("aldyPGx.veltor"), expected) << reference.toStdString();
    }
    workspace.setBamFile(bam(QStringLiteral("/d/s.bam"), VeltorBuild::unknown));
    EXPECT_EQ(value("aldyPGx.veltor"), QStringLiteral("unknown")); // the loaded file decides
    workspace.setBamFile(bam(QStringLiteral("/d/na10860.bam")));
    EXPECT_EQ(value("aldyPGx.profile"), QStringLiteral("wgs"));
    workspace.setBamFile(bam(QStringLiteral("/d/NA10860.bam")));
    EXPECT_EQ(value("aldyPGx.profile"), QStringLiteral("pgx3:CYP2D6"));
}

TEST_F(WorkflowFingerprint, TrimmingNeedsThePreferenceAndFastp)
{
    const auto trim = [&](const PipelineModel& model) {
        return model.workflowFingerprintParameters(preset, {}).value(QStringLiteral("alignFASTQ.trimEnabled"));
    };
    ToolPaths paths;
    paths.fastp = QStringLiteral("/usr/bin/fastp");
    tools.setTools(paths);
    EXPECT_EQ(trim(pipeline), QStringLiteral("true"));
    app.prefs().setFastqTrimEnabled(false);
    EXPECT_EQ(trim(pipeline), QStringLiteral("false"));
    PipelineModel withoutTools{*defaults};
    EXPECT_EQ(trim(withoutTools), QStringLiteral("false"));
}

TEST(ReferenceDictionaryCandidates, ByExtension)
{
    EXPECT_EQ(
        PipelineModel::referenceDictionaryCandidates(QStringLiteral("/r/x.fa.gz")),
        (QStringList{QStringLiteral("/r/x.fa.gz.dict"), QStringLiteral("/r/x.fa.dict"), QStringLiteral("/r/x.dict")}));
    EXPECT_EQ(PipelineModel::referenceDictionaryCandidates(QStringLiteral("/r/x.fasta")),
              (QStringList{QStringLiteral("/r/x.fasta.dict"), QStringLiteral("/r/x.dict")}));
}

TEST_F(WorkflowFingerprint, DescriptorsOfAlignmentAndCallingFromGeneratedReferences)
{
    const QString reference = test.writeFile(QStringLiteral("refs/genome.fa"), ">chr1\nACGT\n");
    test.writeFile(QStringLiteral("refs/genome.fa.fai"), "chr1\t4\t6\t4\t5\n");
    test.writeFile(QStringLiteral("refs/genome.dict"), "@HD\tVN:1.6\n");
    alignment.setTestReferenceOverride(reference);

    ManifestReferenceVersion registered;
    registered.id = QStringLiteral("zz-registered");
    registered.name = QStringLiteral("Registriert");
    registered.sha256 = QStringLiteral("abc");
    ManifestReferenceVersion replaced;
    replaced.id = QStringLiteral("alignFASTQ.reference-fasta");
    replaced.name = QStringLiteral("alt");

    const auto descriptors = pipeline.workflowReferenceDescriptors(
        {registered, replaced}, steps({PipelineStepType::callVariants, PipelineStepType::alignFASTQ}), ToolPaths{});
    EXPECT_EQ(ids(descriptors),
              (QStringList{QStringLiteral("alignFASTQ.reference-dict"), QStringLiteral("alignFASTQ.reference-fai"),
                           QStringLiteral("alignFASTQ.reference-fasta"), QStringLiteral("callVariants.reference-fai"),
                           QStringLiteral("callVariants.reference-fasta"), QStringLiteral("zz-registered")}));
    EXPECT_EQ(find(descriptors, QStringLiteral("alignFASTQ.reference-fasta"))->name,
              QStringLiteral("Alignment reference FASTA"));
    EXPECT_EQ(find(descriptors, QStringLiteral("alignFASTQ.reference-fasta"))->path, QDir::cleanPath(reference));
    EXPECT_EQ(find(descriptors, QStringLiteral("alignFASTQ.reference-dict"))->path,
              QDir::cleanPath(test.path() + QStringLiteral("/refs/genome.dict")));
    EXPECT_EQ(find(descriptors, QStringLiteral("alignFASTQ.reference-fai"))->sha256, std::nullopt);
    EXPECT_EQ(find(descriptors, QStringLiteral("zz-registered")), registered); // passed through unchanged

    // Same inputs, same descriptors.
    EXPECT_EQ(
        pipeline.workflowReferenceDescriptors(
            {registered, replaced}, steps({PipelineStepType::callVariants, PipelineStepType::alignFASTQ}), ToolPaths{}),
        descriptors);
}

TEST_F(WorkflowFingerprint, CallingWithoutAnyReferenceGivesNoDescriptors)
{
    workspace.setBamFile(bam(QStringLiteral("/d/s.bam")));
    EXPECT_TRUE(
        pipeline.workflowReferenceDescriptors({}, steps({PipelineStepType::callVariants}), ToolPaths{}).isEmpty());

    // The loaded file's own reference is used; its index only when it exists.
    BAMFile withReference = bam(QStringLiteral("/d/s.cram"));
    withReference.referenceFile = QUrl::fromLocalFile(test.writeFile(QStringLiteral("r/./hs.fa"), ">c\nA\n"));
    workspace.setBamFile(withReference);
    const auto descriptors =
        pipeline.workflowReferenceDescriptors({}, steps({PipelineStepType::callVariants}), ToolPaths{});
    ASSERT_EQ(ids(descriptors), QStringList{QStringLiteral("callVariants.reference-fasta")});
    EXPECT_EQ(descriptors.first().path, test.path() + QStringLiteral("/r/hs.fa"));
}

TEST_F(WorkflowFingerprint, ExpansionHunterFixtureCatalogAndReference)
{
    const QString bamPath = test.writeFile(QStringLiteral("eh/sample.bam"), "BAM");
    test.writeFile(QStringLiteral("eh/reference.fa"), ">c\nA\n");
    test.writeFile(QStringLiteral("eh/variants.json"), "[]");
    workspace.setBamFile(bam(bamPath));
    auto descriptors = pipeline.workflowReferenceDescriptors({}, steps({PipelineStepType::expansionHunter}), {});
    EXPECT_EQ(find(descriptors, QStringLiteral("expansionhunter-reference"))->path,
              test.path() + QStringLiteral("/eh/reference.fa"));
    EXPECT_EQ(find(descriptors, QStringLiteral("expansionhunter-catalog"))->path,
              test.path() + QStringLiteral("/eh/variants.json"));

    // Without the example data: the catalog beside the configured executable.
    const QString executable = test.writeFile(QStringLiteral("tools/eh/bin/ExpansionHunter"), "#!/bin/sh\n", true);
    test.writeFile(QStringLiteral("tools/eh/bin/veltor-medical-repeat-catalog.hg38.json"), "{}");
    workspace.setBamFile(bam(test.path() + QStringLiteral("/other/sample.bam")));
    ToolPaths paths;
    paths.expansionHunter = QFileInfo(executable).absolutePath(); // the folder is enough
    descriptors = pipeline.workflowReferenceDescriptors({}, steps({PipelineStepType::expansionHunter}), paths);
    EXPECT_EQ(ids(descriptors), QStringList{QStringLiteral("expansionhunter-catalog")});
    EXPECT_EQ(PipelineModel::expansionHunterCatalog(
                  test.path() + QStringLiteral("/tools/eh/bin/veltor-medical-repeat-catalog.hg38.json")),
              std::nullopt); // not executable
}

TEST_F(WorkflowFingerprint, KildaInstallAndRsIDs)
{
    const QString executable = test.writeFile(QStringLiteral("kilda/bin/kilda"), "#!/bin/sh\n", true);
    test.writeFile(QStringLiteral("kilda/src/kilda.nf"), "workflow {}\n");
    const auto install = PipelineModel::kildaAdapter(executable);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->installDir, test.path() + QStringLiteral("/kilda"));
    EXPECT_EQ(PipelineModel::kildaAdapter(std::nullopt), std::nullopt);
    // No src/kilda.nf anywhere above: the executable's own folder.
    const QString loose = test.writeFile(QStringLiteral("loose/a/b/c/d/kilda"), "", true);
    EXPECT_EQ(PipelineModel::kildaAdapter(loose)->installDir, test.path() + QStringLiteral("/loose/a/b/c/d"));

    ManifestReferenceVersion registeredRsIDs;
    registeredRsIDs.id = QStringLiteral("kilda-rsids");
    registeredRsIDs.name = QStringLiteral("alt");
    ToolPaths paths;
    paths.kilda = executable;
    auto descriptors =
        pipeline.workflowReferenceDescriptors({registeredRsIDs}, steps({PipelineStepType::kildaAnalysis}), paths);
    EXPECT_EQ(ids(descriptors),
              (QStringList{QStringLiteral("kilda-kiv2-kmers"), QStringLiteral("kilda-normalization-kmers"),
                           QStringLiteral("kilda-pipeline")}));
    EXPECT_EQ(find(descriptors, QStringLiteral("kilda-kiv2-kmers"))->path,
              test.path()
                  + QStringLiteral("/kilda/src/data/kmers_GRCh38_LPA_k31/KIV2_hg38_kmers_6copies_specific.tsv"));

    test.writeFile(QStringLiteral("kilda/src/data/lpa_three_rsids.tsv"), "rs1\n");
    descriptors =
        pipeline.workflowReferenceDescriptors({registeredRsIDs}, steps({PipelineStepType::kildaAnalysis}), paths);
    EXPECT_EQ(find(descriptors, QStringLiteral("kilda-rsids"))->name, QStringLiteral("KILDA LPA rsID definitions"));

    // Without an adapter a registered entry survives.
    descriptors =
        pipeline.workflowReferenceDescriptors({registeredRsIDs}, steps({PipelineStepType::kildaAnalysis}), {});
    EXPECT_EQ(descriptors, QList<ManifestReferenceVersion>{registeredRsIDs});
}

} // namespace
} // namespace veltor
