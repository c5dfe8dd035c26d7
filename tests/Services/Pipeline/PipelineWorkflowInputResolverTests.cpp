#include "Services/Pipeline/PipelineWorkflowInputResolver.h"

#include <gtest/gtest.h>

using namespace veltor;
using Input = PipelineWorkflowInput;
using T = PipelineStepType;

namespace {

WorkflowPreset preset(std::initializer_list<PipelineStepType> enabled,
                      std::initializer_list<PipelineStepType> disabled = {}, QUuid id = QUuid::createUuid())
{
    WorkflowPresetFields fields;
    fields.id = id;
    for (const PipelineStepType type : enabled)
        fields.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
    for (const PipelineStepType type : disabled)
        fields.pipelineSteps << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, false};
    return WorkflowPreset(fields);
}

} // namespace

TEST(PipelineWorkflowInputResolver, RequiredInputsFollowStepOrder)
{
    const struct {
        const char* name;
        WorkflowPreset preset;
        PipelineWorkflowInputSet expected;
    } cases[] = {
        {"nothing enabled", preset({}, {T::alignFASTQ}), {}},
        {"align then call", preset({T::alignFASTQ, T::callVariants}), {Input::fastq}},
        {"call then align", preset({T::callVariants, T::alignFASTQ}), {Input::bam, Input::fastq}},
        {"kilda alone", preset({T::kildaAnalysis}), {Input::fastqOrBam}},
        {"kilda and calling", preset({T::kildaAnalysis, T::callVariants}), {Input::bam}},
        {"calling and kilda", preset({T::callVariants, T::kildaAnalysis}), {Input::bam}},
        {"liftover behind calling", preset({T::callVariants, T::vcfLiftover}), {Input::bam, Input::liftoverVCF}},
        {"conversion feeds calling", preset({T::bamToCRAM, T::callVariants}), {Input::bamToCRAM}},
        {"reports only", preset({T::hlaReport, T::technicalAuditReport}), {}},
        {"complete report preset with nothing enabled",
         preset({}, {T::alignFASTQ}, QUuid(QStringLiteral("00000000-0009-0000-0000-000000000009"))),
         {Input::fastq, Input::bam}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PipelineWorkflowInputResolver::requiredInputs(c.preset), c.expected) << c.name;
}

TEST(PipelineWorkflowInputResolver, MissingInputs)
{
    namespace R = PipelineWorkflowInputResolver;
    EXPECT_EQ(R::missingInputs(preset({T::kildaAnalysis}), false, false, std::nullopt, false),
              PipelineWorkflowInputSet{Input::fastqOrBam});
    EXPECT_TRUE(R::missingInputs(preset({T::kildaAnalysis}), true, false, std::nullopt, false).isEmpty());
    // An unknown format counts as missing for both conversions.
    EXPECT_EQ(R::missingInputs(preset({T::bamToCRAM}), false, true, std::nullopt, false),
              PipelineWorkflowInputSet{Input::bamToCRAM});
    EXPECT_TRUE(R::missingInputs(preset({T::bamToCRAM}), false, true, false, false).isEmpty());
    EXPECT_EQ(R::missingInputs(preset({T::cramToBAM}), false, true, false, false),
              PipelineWorkflowInputSet{Input::cramToBAM});
    EXPECT_EQ(R::missingInputs(preset({T::vcfLiftover, T::alignFASTQ}), true, false, std::nullopt, false),
              PipelineWorkflowInputSet{Input::liftoverVCF});
}

TEST(PipelineWorkflowInputResolver, AlignedReadsDuringTheRun)
{
    namespace R = PipelineWorkflowInputResolver;
    const WorkflowPreset aligning = preset({T::alignFASTQ, T::kirT1KAnalysis});
    EXPECT_TRUE(R::effectiveAlignedReadsAvailable(aligning, true, false));
    EXPECT_FALSE(R::effectiveAlignedReadsAvailable(aligning, false, false));
    EXPECT_TRUE(R::effectiveAlignedReadsAvailable(preset({T::hlaReport}), false, true));
    EXPECT_FALSE(R::effectiveAlignedReadsAvailable(preset({T::qcCheck}), true, false));
}
