// Discovery of the primary VCFs in the output folder and the fallback to
// calling them.

#include "VariantCallingFixture.h"

#include <sys/stat.h>

namespace veltor {
namespace {

class VCFDiscovery : public test::VariantCallingFixture {
protected:
    // A complete bgzip-compressed VCF at out/<name>.
    QString completeVCF(const QString& name)
    {
        const QString plain = root.writeFile(QStringLiteral("plain/") + name + QStringLiteral(".txt"),
                                             "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n");
        const QString path = output + u'/' + name;
        run({QStringLiteral("/bin/bash"), QStringLiteral("-c"),
             QStringLiteral("bgzip -c '%1' > '%2'").arg(plain, path)});
        return path;
    }
    QString truncatedVCF(const QString& name)
    {
        const QString path = completeVCF(name);
        QFile file(path);
        EXPECT_TRUE(file.resize(file.size() - 10));
        return path;
    }
    QStringList namesOf(const QStringList& paths)
    {
        QStringList names;
        for (const QString& path : paths)
            names << QFileInfo(path).fileName();
        return names;
    }
};

TEST_F(VCFDiscovery, WithARunIdentityOnlyThatSamplesPrimaryVCFCounts)
{
    const QString primary = completeVCF(QStringLiteral("S_variants.vcf.gz"));
    completeVCF(QStringLiteral("S_filtered.vcf.gz"));
    completeVCF(QStringLiteral("T_variants.vcf.gz"));
    EXPECT_EQ(pipeline->findVCFFiles(PipelineRunIdentity{QStringLiteral("S")}), QStringList{primary});
    EXPECT_TRUE(pipeline->findVCFFiles(PipelineRunIdentity{QStringLiteral("U")}).isEmpty());
    EXPECT_EQ(lastError(), QString());
}

TEST_F(VCFDiscovery, WithoutIdentityPrimaryCallSetsComeInCodePointOrderAndDamagedOnesAreReported)
{
    completeVCF(QStringLiteral("beta_variants.vcf.gz"));
    completeVCF(QStringLiteral("Alpha_variants.vcf.gz"));
    completeVCF(QStringLiteral("S_chrM.vcf.gz"));
    completeVCF(QStringLiteral("S_Microarray_Raw.vcf.gz"));
    completeVCF(QStringLiteral("S_variants_hg19.vcf.gz"));
    truncatedVCF(QStringLiteral("cut_variants.vcf.gz"));
    const QString fifo = output + QStringLiteral("/pipe_variants.vcf.gz");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(namesOf(pipeline->findVCFFiles(std::nullopt)),
              (QStringList{QStringLiteral("Alpha_variants.vcf.gz"), QStringLiteral("beta_variants.vcf.gz")}));
    // The last damaged file's report stands; both were logged.
    EXPECT_EQ(lastError(), QStringLiteral("Beschädigte VCF übersprungen: pipe_variants.vcf.gz. Bitte Datei prüfen."));
}

TEST_F(VCFDiscovery, ATruncatedPrimaryVCFLeadsToANewCallWhoseFileIsReturned)
{
    truncatedVCF(QStringLiteral("S_variants.vcf.gz"));
    std::optional<PipelineRunIdentity> asked;
    std::optional<QStringList> resolved;
    pipeline->resolvePrimaryVCFFiles(
        PipelineRunIdentity{QStringLiteral("S")},
        [&](const std::optional<PipelineRunIdentity>& identity, std::function<void(std::optional<QString>)> done) {
            asked = identity;
            done(QStringLiteral("/new/S_variants.vcf.gz"));
        },
        [&](QStringList files) { resolved = files; });
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, QStringList{QStringLiteral("/new/S_variants.vcf.gz")});
    EXPECT_EQ(asked, std::optional<PipelineRunIdentity>(PipelineRunIdentity{QStringLiteral("S")}));
    EXPECT_EQ(lastError(), QStringLiteral("Beschädigte VCF übersprungen: S_variants.vcf.gz. Bitte Datei prüfen."));

    resolved.reset();
    pipeline->resolvePrimaryVCFFiles(
        std::nullopt,
        [&](const std::optional<PipelineRunIdentity>&, std::function<void(std::optional<QString>)> done) {
            done(std::nullopt);
        },
        [&](QStringList files) { resolved = files; });
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(resolved->isEmpty());
}

TEST_F(VCFDiscovery, AFailedCallingStepOfTheRunningWorkflowHidesEvenAnExistingVCF)
{
    completeVCF(QStringLiteral("S_variants.vcf.gz"));
    PipelineRunState state;
    state.isRunning = true;
    state.steps << PipelineStepRunStatus{QUuid::createUuid(), PipelineStepType::callVariants,
                                         PipelineStepStatus::failed};
    operation.setPipelineRunState(state);
    EXPECT_TRUE(pipeline->findVCFFiles(PipelineRunIdentity{QStringLiteral("S")}).isEmpty());
    EXPECT_EQ(pipeline->findVCFFiles(std::nullopt).size(), 1); // only a run's own lookup is affected
    operation.setPipelineRunState(std::nullopt);
}

// The whole road: nothing in the folder, so the real calling step runs and
// its published VCF is the answer.
TEST_F(VCFDiscovery, WithNothingToFindTheVariantsAreCalled)
{
    loadSyntheticBAM(QStringLiteral("S"), 3);
    std::optional<QStringList> resolved;
    QPointer<PipelineModel> model(pipeline.get());
    pipeline->resolvePrimaryVCFFiles(
        PipelineRunIdentity{QStringLiteral("S")},
        [model](const std::optional<PipelineRunIdentity>& identity, std::function<void(std::optional<QString>)> done) {
            if (!model)
                return done(std::nullopt);
            model->callVariantsFromBAM(identity, CancellationToken(), std::move(done));
        },
        [&](QStringList files) { resolved = files; });
    ASSERT_TRUE(test::pumpUntil([&] { return resolved.has_value(); }));
    EXPECT_EQ(*resolved, QStringList{output + QStringLiteral("/S_variants.vcf.gz")});
    EXPECT_EQ(pipeline->findVCFFiles(PipelineRunIdentity{QStringLiteral("S")}), *resolved);
}

} // namespace
} // namespace veltor
