#include "Services/PipelineStatus/PipelinePreflight.h"

#include <gtest/gtest.h>

using namespace veltor;
using Kind = PipelinePreflightRequirementKind;
using Issue = PipelinePreflightIssue;
using Decision = PipelinePreflightDecision;

namespace {

PipelinePreflightRequirement req(Kind kind, const char* id, bool satisfied, bool optional = false)
{
    return {kind, QString::fromLatin1(id), satisfied, optional};
}

} // namespace

TEST(PipelinePreflightEvaluator, VerdictAndIssueOrder)
{
    const struct {
        const char* name;
        QList<PipelinePreflightRequirement> requirements;
        bool hasEnabledSteps;
        bool plausible;
        Decision::Case expected;
        QList<Issue> issues;
    } cases[] = {
        {"nothing needed", {}, true, true, Decision::Case::ready, {}},
        {"all met", {req(Kind::tool, "samtools", true), req(Kind::input, "bam", true, true)}, true, true,
         Decision::Case::ready, {}},
        {"no enabled steps", {}, false, true, Decision::Case::blocked, {Issue::noEnabledSteps()}},
        {"implausible alone", {}, true, false, Decision::Case::blocked, {Issue::implausibleWorkflow()}},
        {"only optional unmet",
         {req(Kind::reference, "dbsnp", false, true), req(Kind::tool, "bwa", true)},
         true,
         true,
         Decision::Case::optionalWarning,
         {Issue::missingOptional(Kind::reference, "dbsnp")}},
        {"optional then required keeps requirement order",
         {req(Kind::tool, "fastp", false, true), req(Kind::reference, "hs38d1", false)},
         true,
         true,
         Decision::Case::blocked,
         {Issue::missingOptional(Kind::tool, "fastp"), Issue::missingRequired(Kind::reference, "hs38d1")}},
        {"optional unmet with implausible workflow is blocked",
         {req(Kind::tool, "fastp", false, true)},
         true,
         false,
         Decision::Case::blocked,
         {Issue::missingOptional(Kind::tool, "fastp"), Issue::implausibleWorkflow()}},
        {"everything wrong: requirements, then steps, then plausibility",
         {req(Kind::microarrayPanel, "hg38", false), req(Kind::input, "fastq", false)},
         false,
         false,
         Decision::Case::blocked,
         {Issue::missingRequired(Kind::microarrayPanel, "hg38"), Issue::missingRequired(Kind::input, "fastq"),
          Issue::noEnabledSteps(), Issue::implausibleWorkflow()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decision decision = PipelinePreflightEvaluator::evaluate(c.requirements, c.hasEnabledSteps, c.plausible);
        EXPECT_EQ(decision.decisionCase, c.expected);
        EXPECT_EQ(decision.issues, c.issues);
        EXPECT_EQ(decision.allowsStart(), c.expected != Decision::Case::blocked);
        EXPECT_EQ(decision.allowsOverride(), c.expected == Decision::Case::optionalWarning);
    }
}

TEST(PipelinePreflightEvaluator, IssuesCompareByKindAndIdentifier)
{
    EXPECT_NE(Issue::missingRequired(Kind::tool, "x"), Issue::missingRequired(Kind::reference, "x"));
    EXPECT_NE(Issue::missingRequired(Kind::tool, "x"), Issue::missingOptional(Kind::tool, "x"));
    EXPECT_FALSE(Issue::missingOptional(Kind::tool, "x").isBlocking());
    EXPECT_TRUE(Issue::noEnabledSteps().isBlocking());
}

TEST(PipelinePreflightRequirementKind, RawValuesRoundTrip)
{
    for (const auto& [kind, raw] : EnumCases<Kind>::values)
        EXPECT_EQ(fromRaw<Kind>(QString::fromUtf8(raw.data(), raw.size())), kind);
    EXPECT_FALSE(fromRaw<Kind>(QStringLiteral("Tool")).has_value());
}

TEST(PipelinePreflightStartGate, RunsActionOrRemedy)
{
    const Decision blocked{Decision::Case::blocked, {Issue::noEnabledSteps()}};
    const Decision warning{Decision::Case::optionalWarning, {Issue::missingOptional(Kind::tool, "fastp")}};
    for (const auto& [decision, expectAction] :
         {std::pair{Decision::ready(), true}, std::pair{warning, true}, std::pair{blocked, false}}) {
        int actions = 0, remedies = 0;
        PipelinePreflightStartGate::performOrRemediate(decision, [&] { ++actions; }, [&] { ++remedies; });
        EXPECT_EQ(actions, expectAction ? 1 : 0);
        EXPECT_EQ(remedies, expectAction ? 0 : 1);
    }
    // Blocked without a remedy does nothing.
    int actions = 0;
    PipelinePreflightStartGate::performOrRemediate(blocked, [&] { ++actions; });
    EXPECT_EQ(actions, 0);
}
