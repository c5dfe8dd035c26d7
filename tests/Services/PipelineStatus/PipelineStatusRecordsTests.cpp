// The status snapshot records and the reference resource requests: counts,
// lookups, the empty values, candidate locations and readiness decisions.

#include "Services/PipelineStatus/PipelineReferenceResourceRequest.h"
#include "Services/PipelineStatus/PipelineStatusSnapshot.h"
#include "Services/PipelineStatus/PipelineStatusSnapshotSource.h"

#include "Services/PipelineStatus/VariantPairFixtures.h"

#include <QDir>

#include <gtest/gtest.h>

namespace veltor {
namespace {

using A = PipelinePathAvailability;

TEST(PipelineStatusRecords, AvailabilityCountsAndReachability)
{
    EXPECT_EQ((PipelineInputAvailabilitySnapshot{A::ready, A::missing, A::notSelected, A::ready}.readyCount()), 2);
    EXPECT_EQ(PipelineInputAvailabilitySnapshot{}.readyCount(), 0);
    EXPECT_EQ((PipelineInputAvailabilitySnapshot{A::ready, A::ready, A::ready, A::ready}.readyCount()), 4);
    EXPECT_TRUE(isReachable(A::notSelected));
    EXPECT_TRUE(isReachable(A::ready));
    EXPECT_FALSE(isReachable(A::missing));
}

TEST(PipelineStatusRecords, StatusLookupIsExact)
{
    PipelineReferenceResourcesSnapshot snapshot;
    EXPECT_FALSE(snapshot.status(QStringLiteral("relative:clinvar.vcf.gz")));
    const QString id = PipelineReferenceResourceID::relativePath(QStringLiteral("clinvar.vcf.gz"));
    EXPECT_EQ(id, QStringLiteral("relative:clinvar.vcf.gz"));
    EXPECT_EQ(PipelineReferenceResourceID::veltorPlus(QStringLiteral("bundle")), QStringLiteral("veltor-plus:bundle"));
    snapshot.statuses.insert(id, {id, QStringLiteral("/lib/clinvar.vcf.gz"), A::ready, 12});
    ASSERT_TRUE(snapshot.status(id));
    EXPECT_TRUE(snapshot.status(id)->isReady());
    EXPECT_FALSE(snapshot.status(QStringLiteral("relative:ClinVar.vcf.gz")));
    EXPECT_FALSE(snapshot.status(QStringLiteral("relative:other")));
}

TEST(PipelineStatusRecords, PanelsShareIdentityByPathButCompareWhole)
{
    const PipelineReferencePanelSnapshot a{QStringLiteral("/m/p.vcf.gz"), QStringLiteral("/m/p.vcf.gz.tbi"), 10};
    PipelineReferencePanelSnapshot b = a;
    b.fileSizeBytes = 11;
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
}

TEST(PipelineStatusRecords, EmptyValues)
{
    const PipelineStatusSnapshot& empty = PipelineStatusSnapshot::empty();
    EXPECT_FALSE(empty.sampleID);
    EXPECT_EQ(empty.inputFiles, (PipelineInputAvailabilitySnapshot{A::notSelected, A::notSelected, A::notSelected,
                                                                   A::notSelected}));
    EXPECT_EQ(empty.directories.referenceLibrary, A::notSelected);
    EXPECT_EQ(empty.directories.tools, A::notSelected);
    EXPECT_FALSE(empty.referenceAssets);
    EXPECT_FALSE(empty.allReferenceAssets);
    EXPECT_EQ(empty.referenceResources, PipelineReferenceResourcesSnapshot::empty());
    const PipelineStatusInput& input = empty.input;
    EXPECT_EQ(input, PipelineStatusInput::empty());
    EXPECT_FALSE(input.referenceLibrarySet || input.outputDirSet || input.bamIndexed || input.fastqR1Set
                 || input.fastqR2Set || input.toolsDirSet || input.dbsnpReady || input.clinvarReady);
    EXPECT_FALSE(input.bamName || input.txtName);
    EXPECT_TRUE(input.coreTools.isEmpty() && input.recommendedTools.isEmpty());
    EXPECT_EQ(input.referenceAssetsTotal + input.referenceAssetsReady + input.toolsTotal, 0);
    EXPECT_TRUE(input.referenceLibraryReachable && input.outputDirReachable && input.tempDirReachable
                && input.toolsDirReachable);
}

TEST(PipelineStatusRecords, SourcesAndSnapshotsDifferInAnyField)
{
    PipelineStatusSnapshotSource a;
    PipelineStatusSnapshotSource b = a;
    b.referenceRevision = 1;
    EXPECT_NE(a, b);
    PipelineStatusSnapshot s;
    const QString id = QStringLiteral("relative:x");
    s.referenceResources.statuses.insert(id, {id, QStringLiteral("/x"), A::ready, 1});
    PipelineStatusSnapshot t = s;
    t.referenceResources.statuses[id].fileSizeBytes = 2;
    EXPECT_NE(s, t);
}

TEST(PipelineStatusRecords, DashboardCounts)
{
    const auto snapshotOf = [](const QList<std::pair<QString, A>>& entries) {
        PipelineReferenceResourcesSnapshot snapshot;
        for (const auto& [id, availability] : entries)
            snapshot.statuses.insert(id, {id, std::nullopt, availability, std::nullopt});
        return snapshot.dashboardSnapshot();
    };
    const struct {
        const char* what;
        QList<std::pair<QString, A>> entries;
        PipelineReferenceAssetSnapshot expected;
    } cases[] = {
        {"none", {}, {0, 0, 0, 0, ReferenceLibraryReadiness::ready}},
        {"only add-on components", {{QStringLiteral("veltor-plus:bundle"), A::missing}},
         {0, 0, 0, 0, ReferenceLibraryReadiness::ready}},
        {"one of three",
         {{QStringLiteral("relative:a"), A::notSelected},
          {QStringLiteral("relative:b"), A::missing},
          {QStringLiteral("relative:c"), A::ready},
          {QStringLiteral("veltor-plus:x"), A::ready}},
         {1, 3, 2, 0, ReferenceLibraryReadiness::partial}},
        {"none ready", {{QStringLiteral("relative:a"), A::missing}}, {0, 1, 1, 0, ReferenceLibraryReadiness::missing}},
        {"all ready", {{QStringLiteral("relative:a"), A::ready}}, {1, 1, 0, 0, ReferenceLibraryReadiness::ready}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapshotOf(c.entries), c.expected) << c.what;
}

TEST(PipelineReferenceResourceRequest, ContaminationPanelIds)
{
    using B = VerifyBamID2ReferenceBuild;
    EXPECT_EQ(PipelineReferenceResourceID::verifyBamID2(B::b38), QStringLiteral("verifybamid2:b38"));
    EXPECT_EQ(PipelineReferenceResourceID::verifyBamID2Build(QStringLiteral("verifybamid2:b37")), B::b37);
    for (const char* text : {"verifybamid2:", "verifybamid2:b39", "VerifyBamID2:b37", "verifybamid2:b37 ", "b37"})
        EXPECT_FALSE(PipelineReferenceResourceID::verifyBamID2Build(QString::fromLatin1(text))) << text;

    PipelineReferenceResourceRequest::panelCheck() = [](B, const QString&) { return true; };
    const PipelineReferenceResourceRequest request = PipelineReferenceResourceRequest::verifyBamID2(B::b37, "/lib");
    EXPECT_EQ(request.candidateURLs(), QStringList{QStringLiteral("/lib/VerifyBamID2/b37")});
    EXPECT_EQ(request.expectedKind, PipelineReferenceResourceRequest::ExpectedKind::directory);
    EXPECT_TRUE(request.verifyBamID2PanelIsReady(QStringLiteral("/lib/VerifyBamID2/b37")));
    EXPECT_FALSE(request.verifyBamID2PanelIsReady(QStringLiteral("/lib/Other/b37")));
    EXPECT_FALSE(request.verifyBamID2PanelIsReady(QStringLiteral("/lib/VerifyBamID2/b38")));
    const PipelineReferenceResourceRequest odd(QStringLiteral("verifybamid2:b39"), {});
    EXPECT_FALSE(odd.verifyBamID2PanelIsReady(QStringLiteral("/lib/VerifyBamID2/b39")));
    PipelineReferenceResourceRequest::panelCheck() = {};
    EXPECT_FALSE(request.verifyBamID2PanelIsReady(QStringLiteral("/lib/VerifyBamID2/b37")));
}

class VariantDatabaseRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = root.file(QStringLiteral("library"));
        vcf = library + QStringLiteral("/clinvar.vcf.gz");
        test::makeVariantDatabase(vcf);
    }
    PipelineReferenceResourceRequest request() const
    {
        return {QStringLiteral("relative:clinvar.vcf.gz"), {vcf}};
    }
    VariantReadinessCard card(const QString& at, VariantReadinessState state) const
    {
        return {{QStringLiteral("clinvar"), at, at + QStringLiteral(".tbi")}, {}, state};
    }

    test::TestRoot root;
    QString library;
    QString vcf;
};

TEST_F(VariantDatabaseRequestTest, CandidateLocationsNeverIncludeAnIndex)
{
    const QStringList locations = request().statusCandidateURLs();
    EXPECT_FALSE(locations.isEmpty());
    EXPECT_TRUE(locations.contains(vcf));
    for (const QString& location : locations)
        EXPECT_FALSE(location.endsWith(QStringLiteral(".tbi"))) << location.toStdString();
    const PipelineReferenceResourceRequest none(QStringLiteral("relative:clinvar.vcf.gz"), {});
    EXPECT_TRUE(none.statusCandidateURLs().isEmpty());
    const PipelineReferenceResourceRequest other(QStringLiteral("relative:other.vcf.gz"), {vcf + ".tbi"});
    EXPECT_EQ(other.statusCandidateURLs(), QStringList{vcf + ".tbi"});
}

TEST_F(VariantDatabaseRequestTest, CardsDecideWithoutHashing)
{
    using S = VariantReadinessState;
    const QString elsewhere = root.file(QStringLiteral("other/clinvar.vcf.gz"));
    const struct {
        const char* what;
        QMap<QString, VariantReadinessCard> cards;
        bool ready;
    } cases[] = {
        {"ready card for this file", {{QStringLiteral("clinvar"), card(vcf, S::ready)}}, true},
        {"ready card for another location", {{QStringLiteral("clinvar"), card(elsewhere, S::ready)}}, false},
        {"pending card", {{QStringLiteral("clinvar"), card(vcf, S::pending)}}, false},
        {"inconsistent card", {{QStringLiteral("clinvar"), card(vcf, S::inconsistent)}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request().statusRequirementsReady(vcf, c.cards), c.ready) << c.what;
        EXPECT_EQ(existingVariantDatabaseURL(QStringLiteral("clinvar"), library, c.cards).has_value(), c.ready)
            << c.what;
    }
    // No card: the synchronous check proves the pair (and records it).
    EXPECT_TRUE(request().statusRequirementsReady(vcf, {}));
    EXPECT_EQ(existingVariantDatabaseURL(QStringLiteral("clinvar"), library, {}), vcf);
    EXPECT_FALSE(existingVariantDatabaseURL(QStringLiteral("dbsnp"), library, {}));
    EXPECT_FALSE(existingVariantDatabaseURL(QStringLiteral("dbsnp-common"), library, {}));
    // A damaged pair without a card is not ready.
    test::writeChecksumSidecar(vcf, test::sha256Hex("else"));
    QFile::remove(vcf + QStringLiteral(".readiness-v1"));
    EXPECT_FALSE(request().statusRequirementsReady(vcf, {}));
}

} // namespace
} // namespace veltor
