#include "AlignmentModelFixture.h"

#include "Services/Core/Localization.h"
#include "Services/References/BWAIndexFreshness.h"
#include "support/SyntheticGenome.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace veltor {
namespace {

using Step = AlignmentModel::AlignStepResult;

class AlignmentReferenceIndex : public test::AlignmentModelFixture {
protected:
    void SetUp() override
    {
        AlignmentModelFixture::SetUp();
        reference = test.file(QStringLiteral("refs/genome.fa"));
        QDir().mkpath(test.file(QStringLiteral("refs")));
        ASSERT_TRUE(test::SyntheticGenome().writeReference(reference));
    }

    std::optional<Step> index(const QString& bwa, const AlignmentRunPreferences& prefs = {})
    {
        return await<Step>([&](std::function<void(Step)> done) { model.step1_bwaIndex(bwa, reference, prefs, done); });
    }

    // A bwa that writes part of an index, then ends as `tail` says.
    QString partialBwa(const QByteArray& tail)
    {
        return test.writeFile(QStringLiteral("bin/bwa"),
                              "#!/bin/sh\necho '[bwa_index] Pack FASTA...' >&2\nprintf x > \"$2.bwt\"\nprintf x > "
                              "\"$2.pac\"\n"
                                  + tail + "\n",
                              true);
    }

    bool noIndexLeft() const
    {
        for (const QString& suffix : BWAIndexFreshness::indexSuffixes())
            if (QFileInfo::exists(reference + suffix))
                return false;
        return !QFileInfo::exists(reference + BWAIndexFreshness::markerSuffix());
    }

    QString reference;
};

TEST_F(AlignmentReferenceIndex, BuildsOnceAndRebuildsAfterTheFastaIsTouched)
{
    const auto bwa = tool(QStringLiteral("bwa"));
    if (!bwa)
        GTEST_SKIP() << "bwa missing";
    EXPECT_EQ(index(*bwa), std::optional<Step>(Step::success));
    EXPECT_TRUE(logged(QStringLiteral("── Schritt 1/8: bwa index ──")));
    EXPECT_TRUE(logged(QStringLiteral("✅ bwa-Index erstellt")));
    EXPECT_TRUE(QFileInfo::exists(reference + BWAIndexFreshness::markerSuffix()));
    EXPECT_TRUE(BWAIndexFreshness::isCurrent(reference));
    EXPECT_GT(model.alignProgress(), 0);
    EXPECT_LE(model.alignProgress(), 0.09);
    EXPECT_EQ(model.alignPhaseLabel(), l10n(QStringLiteral("pipeline.align.step1IndexRef")));
    EXPECT_TRUE(operation.activeRunners().isEmpty());
    EXPECT_FALSE(app.lastError());

    log.clearLog();
    EXPECT_EQ(index(*bwa), std::optional<Step>(Step::success)) << qPrintable(logLines().join('\n'));
    EXPECT_TRUE(logged(QStringLiteral("  Schritt 1/8: bwa-Index vorhanden ✓")));
    EXPECT_FALSE(logged(QStringLiteral("── Schritt 1/8: bwa index ──")));

    // Touching the FASTA (same bytes, a newer time) forces a new index.
    QFile fasta(reference);
    ASSERT_TRUE(fasta.open(QIODevice::ReadWrite));
    ASSERT_TRUE(fasta.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
    fasta.close();
    ASSERT_FALSE(BWAIndexFreshness::isCurrent(reference));
    log.clearLog();
    EXPECT_EQ(index(*bwa), std::optional<Step>(Step::success));
    EXPECT_TRUE(logged(QStringLiteral("⚠ bwa-Index ist unvollständig oder älter als die Referenz-FASTA und wird neu "
                                      "erstellt.")));
    EXPECT_TRUE(logged(QStringLiteral("✅ bwa-Index erstellt")));
    EXPECT_TRUE(BWAIndexFreshness::isCurrent(reference));
}

TEST_F(AlignmentReferenceIndex, Minimap2NeedsNoIndex)
{
    AlignmentRunPreferences prefs;
    prefs.pipelineAligner = QStringLiteral("minimap2");
    EXPECT_EQ(index(QStringLiteral("/nonexistent/bwa"), prefs), std::optional<Step>(Step::success));
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("  Schritt 1/8: minimap2 (kein Index nötig) ✓")));
    EXPECT_TRUE(model.alignPhaseLabel().isEmpty());
}

TEST_F(AlignmentReferenceIndex, FailedOrIncompleteBuildLeavesNoPartialIndex)
{
    EXPECT_EQ(index(partialBwa("exit 1")), std::optional<Step>(Step::failed));
    EXPECT_EQ(app.lastError(), std::optional<QString>(l10n(QStringLiteral("error.align.bwaIndexFailed"), "1")));
    EXPECT_TRUE(logged(QStringLiteral("[Fehler] bwa index exit 1")));
    EXPECT_TRUE(noIndexLeft());

    app.setLastError(std::nullopt);
    QFile::remove(test.file(QStringLiteral("bin/bwa")));
    EXPECT_EQ(index(partialBwa("exit 0")), std::optional<Step>(Step::failed));
    EXPECT_EQ(app.lastError(), std::optional<QString>(l10n(QStringLiteral("error.align.bwaIndexIncomplete"))));
    EXPECT_TRUE(logged(QStringLiteral("[Fehler] bwa index meldete Erfolg, der Index ist aber unvollständig")));
    EXPECT_TRUE(noIndexLeft());

    // A bwa that cannot be started fails the same way.
    app.setLastError(std::nullopt);
    EXPECT_EQ(index(test.file(QStringLiteral("bin/missing-bwa"))), std::optional<Step>(Step::failed));
    EXPECT_TRUE(app.lastError().has_value());
    EXPECT_TRUE(noIndexLeft());
}

TEST_F(AlignmentReferenceIndex, CancelDuringTheBuildRemovesThePartialIndex)
{
    const QString bwa = partialBwa("sleep 60");
    auto result = std::make_shared<std::optional<Step>>();
    model.step1_bwaIndex(bwa, reference, {}, [result](Step step) { *result = step; });
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return QFileInfo::exists(reference + QStringLiteral(".pac"));
    }));
    EXPECT_EQ(operation.activeRunners().size(), 1);
    operation.cancelCurrentOperation();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return result->has_value();
    }));
    EXPECT_EQ(*result, std::optional<Step>(Step::cancelled));
    EXPECT_FALSE(app.lastError());
    EXPECT_TRUE(noIndexLeft());
}

TEST_F(AlignmentReferenceIndex, DestroyingTheModelMidBuildStopsIt)
{
    const QString bwa = partialBwa("sleep 60");
    auto called = std::make_shared<bool>(false);
    auto doomed = std::make_unique<AlignmentModel>();
    doomed->setOperationModel(&operation);
    doomed->step1_bwaIndex(bwa, reference, {}, [called](Step) { *called = true; });
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return QFileInfo::exists(reference + QStringLiteral(".pac"));
    }));
    doomed.reset();
    QThreadPool::globalInstance()->waitForDone(); // the worker ends with the abandoned stream
    QCoreApplication::processEvents();
    EXPECT_FALSE(*called);
}

} // namespace
} // namespace veltor
