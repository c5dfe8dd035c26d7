#include "Services/Pipeline/PipelineResumeInputPlan.h"

#include <QSet>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using Plan = PipelineResumeInputPlan;

PipelineRunManifest manifest(const QString& sample, const QList<std::pair<QString, QString>>& inputs,
                             const std::optional<QString>& outputDirectory = std::nullopt)
{
    PipelineRunManifest m;
    m.sampleId = sample;
    for (const auto& [id, path] : inputs)
        m.inputs.append({id, QStringLiteral("fastq"), path});
    if (outputDirectory)
        m.parameters.insert(QStringLiteral("outputDirectory"), *outputDirectory);
    return m;
}

TEST(PipelineResumeInputPlan, ReusesRecordedInputsThatStillExist)
{
    const QSet<QString> existing{QStringLiteral("/in/S.bam"), QStringLiteral("/in/R1.fq.gz"),
                                 QStringLiteral("/out/S.bam"), QStringLiteral("/cur/S.bam")};
    QStringList tested;
    const auto exists = [&](const QString& path) {
        tested.append(path);
        return existing.contains(path);
    };

    struct Case {
        const char* name;
        PipelineRunManifest manifest;
        std::optional<QString> current;
        Plan::Outcome expected;
    };
    const Case cases[] = {
        {"recorded BAM",
         manifest(QStringLiteral("S"), {{QStringLiteral("bam"), QStringLiteral("/in/S.bam")}}, QStringLiteral("/out")),
         std::nullopt, Plan::Apply{{QStringLiteral("/out"), QStringLiteral("S"), QStringLiteral("/in/S.bam"), {}, {}}}},
        {"R2 gone",
         manifest(QStringLiteral("S"),
                  {{QStringLiteral("fastqR1"), QStringLiteral("/in/R1.fq.gz")},
                   {QStringLiteral("fastqR2"), QStringLiteral("/in/R2.fq.gz")},
                   {QStringLiteral("reference"), QStringLiteral("/ref/gone.fa")}}),
         std::nullopt, Plan::UnreachableInputs{{QStringLiteral("/in/R2.fq.gz")}}},
        {"BAM found in the output folder", manifest(QStringLiteral("S"), {}, QStringLiteral("/out")), std::nullopt,
         Plan::Apply{{QStringLiteral("/out"), QStringLiteral("S"), QStringLiteral("/out/S.bam"), {}, {}}}},
        {"current folder when none recorded", manifest(QStringLiteral("S"), {}), QStringLiteral("/cur"),
         Plan::Apply{{QStringLiteral("/cur"), QStringLiteral("S"), QStringLiteral("/cur/S.bam"), {}, {}}}},
        {"no sample, no fallback", manifest(QString(), {}, QStringLiteral("/out")), std::nullopt,
         Plan::Apply{{QStringLiteral("/out"), {}, {}, {}, {}}}},
        {"no folder at all", manifest(QStringLiteral("S"), {}), std::nullopt,
         Plan::Apply{{{}, QStringLiteral("S"), {}, {}, {}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Plan::make(c.manifest, c.current, exists), c.expected) << c.name;
    }
    // A recorded BAM is taken without looking for the fallback.
    tested.clear();
    Plan::make(cases[0].manifest, std::nullopt, exists);
    EXPECT_EQ(tested, QStringList{QStringLiteral("/in/S.bam")});
}

} // namespace
} // namespace veltor
