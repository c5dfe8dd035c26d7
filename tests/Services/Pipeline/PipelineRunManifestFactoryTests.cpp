#include "Services/Pipeline/PipelineRunManifestFactory.h"

#include <gtest/gtest.h>

using namespace veltor;

namespace {

QList<WorkflowPipelineStepDefinition> steps(std::initializer_list<PipelineStepType> types)
{
    QList<WorkflowPipelineStepDefinition> result;
    for (const PipelineStepType type : types)
        result << WorkflowPipelineStepDefinition{QUuid::createUuid(), type, true};
    return result;
}

} // namespace

TEST(PipelineRunManifestFactory, PipelineIDsKeepStepOrderWithoutRepeats)
{
    using T = PipelineStepType;
    EXPECT_EQ(PipelineRunManifestFactory::pipelineIDs(
                  steps({T::alignFASTQ, T::extractMTBAM, T::callVariants, T::mtHaplogroup, T::hlaTyping,
                         T::hlaReport, T::expansionHunter, T::pharmacogeneticsReport, T::aldyPGx})),
              (QStringList{"fastq-to-bam", "mt-analysis", "vcf-calling", "hla-typing", "repeat-expansionhunter",
                           "pgx-report"}));
    EXPECT_TRUE(PipelineRunManifestFactory::pipelineIDs({}).isEmpty());
}
