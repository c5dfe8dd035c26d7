// The readiness cache on real bgzip/tabix pairs: one validation per file
// identity, shared by concurrent callers, stale results dropped, publication
// and evidence handling.

#include "Services/PipelineStatus/VariantReadinessCache.h"

#include "Services/PipelineStatus/VariantPairFixtures.h"
#include "Services/Suite/Foundation/ReferenceReadinessEvidence.h"
#include "support/SpecialFiles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>
#include <memory>

namespace veltor {
namespace {

using State = VariantReadinessState;

// The default validation, counted, optionally held until released (or
// cancelled) so that tests can act while it runs.
struct Gate {
    std::atomic<int> calls{0};
    std::atomic<bool> held{false};
    std::atomic<bool> started{false};

    VariantReadinessCache::Validator validator()
    {
        return [this](const VariantReadinessPair& pair, const VariantReadinessIdentity& identity,
                      const CancellationToken& token) {
            ++calls;
            started = true;
            while (held && !token.isCancelled())
                token.sleepFor(std::chrono::milliseconds(5));
            if (token.isCancelled())
                return VariantReadinessValidationResult::inconsistent;
            return VariantReadinessCache::validateDefault(pair, identity, token);
        };
    }
};

class VariantReadinessCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcf = root.file(QStringLiteral("library/clinvar.vcf.gz"));
        tbi = vcf + QStringLiteral(".tbi");
        test::makeVariantDatabase(vcf);
    }
    VariantReadinessPair pair() const { return {QStringLiteral("clinvar"), vcf, tbi}; }

    // Starts a refresh; the card arrives in the returned slot.
    std::shared_ptr<std::optional<VariantReadinessCard>> start(VariantReadinessCache& cache,
                                                               const CancellationToken& caller = CancellationToken())
    {
        auto slot = std::make_shared<std::optional<VariantReadinessCard>>();
        cache.refresh(pair(), caller, [slot](const VariantReadinessCard& card) { *slot = card; });
        return slot;
    }
    VariantReadinessCard refreshed(VariantReadinessCache& cache)
    {
        auto slot = start(cache);
        EXPECT_TRUE(test::waitUntil([&] { return slot->has_value(); }));
        return slot->value_or(VariantReadinessCard{});
    }

    test::TestRoot root;
    QString vcf;
    QString tbi;
    Gate gate;
};

TEST_F(VariantReadinessCacheTest, IntactPairIsValidatedOnceAndRecorded)
{
    VariantReadinessCache cache(gate.validator());
    EXPECT_EQ(cache.card(pair()).status, State::pending);
    EXPECT_FALSE(cache.cachedCard(QStringLiteral("dbsnp")));

    const VariantReadinessCard card = refreshed(cache);
    EXPECT_EQ(card.status, State::ready);
    EXPECT_EQ(card.identity, VariantReadinessIdentity::capture(pair()));
    EXPECT_EQ(gate.calls, 1);
    EXPECT_TRUE(ReferenceReadinessEvidence::hasValidVariantEvidence(pair(), card.identity));

    EXPECT_EQ(refreshed(cache).status, State::ready);
    // A new cache (the next run) accepts the evidence without validating.
    VariantReadinessCache next(gate.validator());
    EXPECT_EQ(next.card(pair()).status, State::ready);
    EXPECT_EQ(refreshed(next).status, State::ready);
    EXPECT_EQ(gate.calls, 1);
}

TEST_F(VariantReadinessCacheTest, TouchedFileIsValidatedAgain)
{
    VariantReadinessCache cache(gate.validator());
    ASSERT_EQ(refreshed(cache).status, State::ready);
    test::shiftModificationTime(vcf, 5);
    test::sealVariantDatabase(vcf);
    test::shiftModificationTime(tbi, 10);
    EXPECT_EQ(cache.card(pair()).status, State::pending);
    const VariantReadinessCard card = refreshed(cache);
    EXPECT_EQ(card.status, State::ready);
    EXPECT_EQ(card.identity, VariantReadinessIdentity::capture(pair()));
    EXPECT_EQ(gate.calls, 2);
}

TEST_F(VariantReadinessCacheTest, DamagedPairsAreInconsistentAndIncompleteOnesNeverValidated)
{
    const QByteArray intact = test::readAll(vcf);
    const struct {
        const char* what;
        std::function<void()> damage;
        State state;
        bool validates;
    } cases[] = {
        {"truncated BGZF",
         [&] {
             test::writeBytes(vcf, intact.chopped(28));
             test::sealVariantDatabase(vcf);
             test::shiftModificationTime(tbi, 10);
         },
         State::inconsistent, true},
        {"index older than the file",
         [&] {
             test::shiftModificationTime(vcf, 10);
             test::sealVariantDatabase(vcf);
         },
         State::inconsistent, true},
        {"digest mismatch", [&] { test::writeChecksumSidecar(vcf, test::sha256Hex("else")); }, State::inconsistent,
         true},
        {"no sidecar", [&] { QFile::remove(vcf + QStringLiteral(".sha256")); }, State::inconsistent, false},
        {"index missing", [&] { QFile::remove(tbi); }, State::missing, false},
        {"FIFO in place of the VCF",
         [&] {
             QFile::remove(vcf);
             ASSERT_TRUE(test::plantSpecialFile(test::SpecialKind::fifo, vcf));
         },
         State::inconsistent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::removeSpecialFile(vcf);
        test::makeVariantDatabase(vcf);
        QFile::remove(ReferenceReadinessEvidence::markerURL(vcf));
        c.damage();
        VariantReadinessCache cache(gate.validator());
        const int before = gate.calls;
        test::runWithWatchdog(c.what, {vcf}, [&] { (void)cache.card(pair()); });
        const VariantReadinessCard card = refreshed(cache);
        EXPECT_EQ(card.status, c.state);
        EXPECT_EQ(gate.calls - before, c.validates ? 1 : 0);
        EXPECT_FALSE(QFile::exists(ReferenceReadinessEvidence::markerURL(vcf)));
    }
    test::removeSpecialFile(vcf);
}

TEST_F(VariantReadinessCacheTest, ConcurrentRefreshesShareOneValidation)
{
    int hookRuns = 0;
    VariantReadinessCache cache(gate.validator(), [&] { ++hookRuns; });
    gate.held = true;
    auto first = start(cache);
    auto second = start(cache);
    ASSERT_TRUE(test::waitUntil([&] { return gate.started.load(); }));
    EXPECT_EQ(cache.cachedCard(QStringLiteral("clinvar"))->status, State::pending);
    gate.held = false;
    ASSERT_TRUE(test::waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ(gate.calls, 1);
    EXPECT_EQ(cache.nextGeneration(), 1);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ((*first)->status, State::ready);
    EXPECT_EQ(**second, **first);
}

TEST_F(VariantReadinessCacheTest, CancelledCallerLeavesTheIdentityInconsistentUntilTheNextRefresh)
{
    VariantReadinessCache cache(gate.validator());
    gate.held = true;
    CancellationToken caller;
    auto waiting = start(cache, caller);
    ASSERT_TRUE(test::waitUntil([&] { return gate.started.load(); }));
    caller.cancel(); // also frees the held validation
    ASSERT_TRUE(test::waitUntil([&] { return waiting->has_value(); }));
    EXPECT_EQ((*waiting)->status, State::inconsistent);
    EXPECT_EQ(cache.card(pair()).status, State::inconsistent);
    gate.held = false;
    EXPECT_EQ(refreshed(cache).status, State::ready);
    EXPECT_EQ(gate.calls, 2);
}

TEST_F(VariantReadinessCacheTest, FilesReplacedDuringValidationAreInconsistentWithTheNewIdentity)
{
    VariantReadinessCache cache(gate.validator());
    gate.held = true;
    auto waiting = start(cache);
    ASSERT_TRUE(test::waitUntil([&] { return gate.started.load(); }));
    test::shiftModificationTime(tbi, 20); // a newer index: the pair is another one now
    gate.held = false;
    ASSERT_TRUE(test::waitUntil([&] { return waiting->has_value(); }));
    EXPECT_EQ((*waiting)->status, State::inconsistent);
    EXPECT_EQ((*waiting)->identity, VariantReadinessIdentity::capture(pair()));
}

TEST_F(VariantReadinessCacheTest, NewerFilesOvertakeARunningValidation)
{
    VariantReadinessCache cache(gate.validator());
    gate.held = true;
    auto older = start(cache);
    ASSERT_TRUE(test::waitUntil([&] { return gate.started.load(); }));
    test::shiftModificationTime(tbi, 20);
    auto newer = start(cache); // cancels the older validation
    ASSERT_TRUE(test::waitUntil([&] { return older->has_value(); }));
    EXPECT_EQ((*older)->status, State::pending); // the newer validation's card
    EXPECT_EQ((*older)->identity, VariantReadinessIdentity::capture(pair()));
    gate.held = false;
    ASSERT_TRUE(test::waitUntil([&] { return newer->has_value(); }));
    EXPECT_EQ((*newer)->status, State::ready);
    EXPECT_EQ(cache.nextGeneration(), 2);
}

TEST_F(VariantReadinessCacheTest, PublicationDuringValidationMakesThePairReadyAtOnce)
{
    int hookRuns = 0;
    VariantReadinessCache cache(gate.validator(), [&] { ++hookRuns; });
    gate.held = true;
    auto waiting = start(cache);
    ASSERT_TRUE(test::waitUntil([&] { return gate.started.load(); }));
    cache.markValidatedAfterPublish(pair());
    EXPECT_EQ(cache.cachedCard(QStringLiteral("clinvar"))->status, State::ready);
    ASSERT_TRUE(test::waitUntil([&] { return waiting->has_value(); }));
    EXPECT_EQ((*waiting)->status, State::ready);
    EXPECT_EQ(hookRuns, 0);
    EXPECT_TRUE(ReferenceReadinessEvidence::hasValidVariantEvidence(pair(), (*waiting)->identity));
}

TEST_F(VariantReadinessCacheTest, EvidenceWriteFailureIsReportedOncePerIdentityAndRetried)
{
    // A folder where the evidence belongs: the marker cannot be replaced.
    const QString marker = ReferenceReadinessEvidence::markerURL(vcf);
    ASSERT_TRUE(QDir().mkpath(marker + QStringLiteral("/x")));
    VariantReadinessCache cache(gate.validator());
    QStringList reports;
    cache.onEvidenceWriteFailure = [&](const VariantReadinessPair& failed, const QString& error) {
        EXPECT_EQ(failed, pair());
        reports << error;
    };
    EXPECT_EQ(refreshed(cache).status, State::ready);
    EXPECT_EQ(refreshed(cache).status, State::ready);
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(gate.calls, 1);
    // Once the write can succeed, a refresh of the unchanged pair records it.
    ASSERT_TRUE(QDir(marker).removeRecursively());
    EXPECT_EQ(refreshed(cache).status, State::ready);
    EXPECT_TRUE(ReferenceReadinessEvidence::hasValidVariantEvidence(pair(), VariantReadinessIdentity::capture(pair())));
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(VariantReadinessCacheTest, PendingPublicationWithoutRecoveryIsInconsistent)
{
    test::writeBytes(vcf + QStringLiteral(".veltor-publish-v1.json"), "{}");
    VariantReadinessCache cache(gate.validator());
    EXPECT_EQ(refreshed(cache).status, State::inconsistent);
    int recoveries = 0;
    cache.publicationRecovery = [&](const VariantReadinessPair&) {
        ++recoveries;
        return QFile::remove(vcf + QStringLiteral(".veltor-publish-v1.json"));
    };
    EXPECT_EQ(refreshed(cache).status, State::ready);
    EXPECT_EQ(recoveries, 1);
}

TEST_F(VariantReadinessCacheTest, CardsAreKeyedByKeyAlone)
{
    VariantReadinessCache cache(gate.validator());
    ASSERT_EQ(refreshed(cache).status, State::ready);
    // The same files reached through a linked folder.
    const QString alias = root.file(QStringLiteral("alias"));
    ASSERT_EQ(::symlink(QFile::encodeName(root.file(QStringLiteral("library"))).constData(),
                        QFile::encodeName(alias).constData()),
              0);
    const VariantReadinessPair otherPath{QStringLiteral("clinvar"), alias + QStringLiteral("/clinvar.vcf.gz"),
                                         alias + QStringLiteral("/clinvar.vcf.gz.tbi")};
    const VariantReadinessCard card = cache.card(otherPath);
    EXPECT_EQ(card.pair, pair()); // the stored card of the equal identity
}

TEST(VariantReadinessState, TextsConvertBackExactly)
{
    for (State state : {State::missing, State::pending, State::inconsistent, State::ready})
        EXPECT_EQ(variantReadinessStateFromText(variantReadinessStateText(state)), state);
    EXPECT_FALSE(variantReadinessStateFromText(QStringLiteral("Ready")));
    EXPECT_FALSE(variantReadinessStateFromText(QString()));
}

} // namespace
} // namespace veltor
