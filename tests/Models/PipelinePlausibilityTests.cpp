#include "Models/PipelinePlausibility.h"
#include "Models/WorkflowPreset.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using T = PipelineStepType;
using D = WorkflowStepDataKind;

const QString hlaLAHint = QStringLiteral("Benötigt zuerst: HLA*LA-Ergebnis");

WorkflowPreset presetWithSteps(const QList<std::pair<PipelineStepType, bool>>& steps)
{
    WorkflowPreset preset({.id = QUuid::createUuid(), .name = QStringLiteral("Test")});
    for (const auto& [type, enabled] : steps)
        preset.pipelineSteps.append({QUuid::createUuid(), type, enabled});
    return preset;
}

TEST(WorkflowStepDataKind, RawValuesAndGermanNames)
{
    const std::pair<const char*, const char*> expected[] = {
        {"fastq", "FASTQ"},
        {"alignedReads", "BAM/CRAM"},
        {"variantsVCF", "VCF"},
        {"hlaResult", "HLA-Ergebnis"},
        {"hlaLAResult", "HLA*LA-Ergebnis"},
        {"pgxResult", "PGx-Ergebnis"},
        {"kirResult", "KIR-Ergebnis"},
        {"kildaResult", "LPA/KILDA-Ergebnis"},
        {"repeatResult", "Repeat-Ergebnis"},
        {"microarrayResult", "Microarray-Ergebnis"},
        {"mtResult", "mtDNA-Ergebnis"},
        {"telomereResult", "Telomer-Ergebnis"},
        {"sfResult", "ACMG-SF-Ergebnis"},
    };
    const auto cases = allCases<WorkflowStepDataKind>();
    ASSERT_EQ(cases.size(), std::size(expected));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(toRaw(cases[i]), QString::fromUtf8(expected[i].first));
        EXPECT_EQ(fromRaw<WorkflowStepDataKind>(QString::fromUtf8(expected[i].first)), cases[i]);
        EXPECT_EQ(displayDE(cases[i]), QString::fromUtf8(expected[i].second));
    }
    EXPECT_FALSE(fromRaw<WorkflowStepDataKind>(QStringLiteral("Fastq")));
}

TEST(PipelinePlausibility, IssuesOfPresets)
{
    struct Case {
        const char* what;
        QList<std::pair<PipelineStepType, bool>> steps;
        QList<PipelinePlausibilityIssue> expected;
    };
    const Case cases[] = {
        {"no steps", {}, {}},
        {"only disabled steps", {{T::hlaReport, false}, {T::medicalReport, false}}, {}},
        {"report without typing", {{T::hlaReport, true}}, {{0, T::hlaReport, hlaLAHint}}},
        {"report after typing", {{T::hlaTyping, true}, {T::hlaReport, true}}, {}},
        {"disabled typing does not count, nor does its position",
         {{T::hlaTyping, false}, {T::hlaReport, true}},
         {{0, T::hlaReport, hlaLAHint}}},
        {"T1K typing yields no HLA*LA result",
         {{T::t1kHLATyping, true}, {T::hlaReport, true}},
         {{1, T::hlaReport, hlaLAHint}}},
        {"medical report after any of its inputs", {{T::telomereContent, true}, {T::medicalReport, true}}, {}},
        {"user-supplied inputs suffice as first step",
         {{T::callVariants, true}, {T::qcCheck, true}, {T::alignFASTQ, true}},
         {}},
        {"steps without inputs",
         {{T::vcfLiftover, true},
          {T::diseaseAssociationReport, true},
          {T::polygenicScoresReport, true},
          {T::technicalAuditReport, true}},
         {}},
        {"several issues, indexed among the enabled steps only",
         {{T::hlaReport, true}, {T::qcCheck, false}, {T::medicalReport, true}, {T::hlaReport, true}},
         {{0, T::hlaReport, hlaLAHint},
          {1, T::medicalReport,
           QStringLiteral("Benötigt zuerst: HLA-Ergebnis oder PGx-Ergebnis oder KIR-Ergebnis oder "
                          "LPA/KILDA-Ergebnis oder Repeat-Ergebnis oder Microarray-Ergebnis oder mtDNA-Ergebnis oder "
                          "Telomer-Ergebnis oder ACMG-SF-Ergebnis")},
          {2, T::hlaReport, hlaLAHint}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WorkflowPreset preset = presetWithSteps(c.steps);
        EXPECT_EQ(preset.pipelinePlausibilityIssues(), c.expected);
        EXPECT_EQ(preset.isPipelinePlausible(), c.expected.isEmpty());
    }
}

TEST(PipelinePlausibility, DedicatedTabStepsAreNotThePlausibilityChecksConcern)
{
    EXPECT_TRUE(presetWithSteps({{T::polygenicScores, true}, {T::technicalAuditReport, true}}).isPipelinePlausible());
}

TEST(PipelinePlausibility, KindsAvailableAfterPriorSteps)
{
    EXPECT_EQ(PipelinePlausibility::availableKinds({}), (WorkflowStepDataKindSet{D::fastq, D::alignedReads}));
    EXPECT_EQ(PipelinePlausibility::availableKinds({T::hlaTyping, T::callVariants, T::qcCheck}),
              (WorkflowStepDataKindSet{D::fastq, D::alignedReads, D::hlaLAResult, D::hlaResult, D::variantsVCF}));

    EXPECT_TRUE(PipelinePlausibility::isSatisfiedAfterPriorSteps(T::pharmacogeneticsReport, {T::callVariants}));
    EXPECT_FALSE(PipelinePlausibility::isSatisfiedAfterPriorSteps(T::pharmacogeneticsReport, {T::kildaAnalysis}));
    EXPECT_TRUE(PipelinePlausibility::isSatisfiedAfterPriorSteps(T::secondaryFindings, {}));
    EXPECT_TRUE(PipelinePlausibility::isSatisfied(T::vcfLiftover, {}));
    EXPECT_FALSE(PipelinePlausibility::isSatisfied(T::alignFASTQ, {D::alignedReads}));
    EXPECT_TRUE(PipelinePlausibility::isSatisfied(T::vcfFilter, {D::variantsVCF}));
}

TEST(PipelinePlausibility, RequirementHints)
{
    EXPECT_EQ(PipelinePlausibility::requirementHint(T::secondaryFindings), QStringLiteral("Benötigt zuerst: VCF"));
    EXPECT_EQ(PipelinePlausibility::requirementHint(T::pharmacogeneticsReport),
              QStringLiteral("Benötigt zuerst: PGx-Ergebnis oder Microarray-Ergebnis oder VCF"));
    EXPECT_EQ(PipelinePlausibility::requirementHint(T::callVariants), std::nullopt);
    EXPECT_EQ(PipelinePlausibility::requirementHint(T::technicalAuditReport), std::nullopt);
    // Every step that can be unsatisfied has a hint to show.
    for (PipelineStepType type : allCases<PipelineStepType>()) {
        if (!PipelinePlausibility::isSatisfied(type, PipelinePlausibility::availableKinds({}))) {
            EXPECT_TRUE(PipelinePlausibility::requirementHint(type).has_value()) << toRaw(type).toStdString();
        }
    }
}

} // namespace
} // namespace veltor
