#include "Services/Pipeline/ExternalToolResultFinalizer.h"

#include "Platform/PosixError.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/AnalysisArtifact.h"
#include "Services/Pipeline/PipelineArtifactValidation.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

using namespace veltor;
using Finalizer = ExternalToolResultFinalizer;
using FinalizationError = ExternalToolResultFinalizer::FinalizationError;
using Provenance = ArtifactReuse::ArtifactProvenance;

namespace {

class LanguageGuard {
public:
    explicit LanguageGuard(Language language) : m_saved(Localization::interfaceLanguage())
    {
        Localization::setInterfaceLanguage(language);
    }
    ~LanguageGuard() { Localization::setInterfaceLanguage(m_saved); }

private:
    Language m_saved;
};

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Names left behind in a folder: nothing but the expected files may remain.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

template <class Case> Case thrownCase(const std::function<void()>& call)
{
    try {
        call();
    } catch (const FinalizationError& error) {
        const auto* found = std::get_if<Case>(&error.value());
        EXPECT_NE(found, nullptr) << error.errorDescription().toStdString();
        return found ? *found : Case{};
    }
    ADD_FAILURE() << "no FinalizationError";
    return {};
}

} // namespace

TEST(ExternalToolResultFinalizer, CopiesTheFirstExistingCandidateAndKeepsTheSource)
{
    test::TestRoot root;
    const QString missing = root.file(QStringLiteral("work/results/kilda_kiv2.CNs"));
    const QString produced = root.writeFile(QStringLiteral("work/kilda_kiv2.CNs"), "ID\tCN\nS\t42\n");
    const QString later = root.writeFile(QStringLiteral("work/other.CNs"), "other\n");
    const QString destination = root.path() + QStringLiteral("/out/new/S_KILDA_LPA.tsv");

    const ExternalToolFinalizationResult result =
        Finalizer::copyFirstExistingNonEmptyResult({missing, produced, later}, destination, PipelineArtifactKind::tsv);

    EXPECT_EQ(result,
              (ExternalToolFinalizationResult{produced, destination,
                                              PipelineArtifact{PipelineArtifactKind::tsv, destination}, std::nullopt}));
    EXPECT_EQ(contentOf(destination), QByteArray("ID\tCN\nS\t42\n"));
    EXPECT_TRUE(QFile::exists(produced));
    // No temporary and, without provenance arguments, no sidecar.
    EXPECT_EQ(entries(root.path() + QStringLiteral("/out/new")), QStringList{QStringLiteral("S_KILDA_LPA.tsv")});
}

TEST(ExternalToolResultFinalizer, ReplacesAnEarlierResult)
{
    test::TestRoot root;
    const QString destination = root.writeFile(QStringLiteral("out/S_Aldy_PGx.txt"), "old result\n");
    const QString produced = root.writeFile(QStringLiteral("work/S.aldy"), "new result\n");

    Finalizer::copyFirstExistingNonEmptyResult({produced}, destination, PipelineArtifactKind::textReport);

    EXPECT_EQ(contentOf(destination), QByteArray("new result\n"));
    EXPECT_EQ(entries(root.path() + QStringLiteral("/out")), QStringList{QStringLiteral("S_Aldy_PGx.txt")});
}

TEST(ExternalToolResultFinalizer, AnEmptyFirstExistingCandidateFailsEvenWhenALaterOneIsGood)
{
    test::TestRoot root;
    const QString missing = root.file(QStringLiteral("work/a.json"));
    const QString empty = root.writeFile(QStringLiteral("work/b.json"), "");
    const QString good = root.writeFile(QStringLiteral("work/c.json"), "{}");
    const QString destination = root.file(QStringLiteral("out/S_ExpansionHunter.json"));

    const auto error = thrownCase<FinalizationError::EmptyResult>([&] {
        Finalizer::copyFirstExistingNonEmptyResult({missing, empty, good}, destination,
                                                   PipelineArtifactKind::jsonReport);
    });
    EXPECT_EQ(error.path, empty);
    EXPECT_FALSE(QFile::exists(destination));
}

TEST(ExternalToolResultFinalizer, ALinkCountsByItsTarget)
{
    test::TestRoot root;
    const QString dangling = root.file(QStringLiteral("work/dangling.tsv"));
    ASSERT_TRUE(QFile::link(root.file(QStringLiteral("work/nowhere.tsv")), dangling));
    const QString emptyTarget = root.writeFile(QStringLiteral("work/empty.tsv"), "");
    const QString linkToEmpty = root.file(QStringLiteral("work/link-to-empty.tsv"));
    ASSERT_TRUE(QFile::link(emptyTarget, linkToEmpty));
    const QString destination = root.file(QStringLiteral("out/S.tsv"));

    // The dangling link is passed over; a link to an empty file is an empty result.
    const auto error = thrownCase<FinalizationError::EmptyResult>([&] {
        Finalizer::copyFirstExistingNonEmptyResult({dangling, linkToEmpty}, destination, PipelineArtifactKind::tsv);
    });
    EXPECT_EQ(error.path, linkToEmpty);
}

TEST(ExternalToolResultFinalizer, TheDestinationItselfIsNoCandidate)
{
    LanguageGuard german(Language::german);
    test::TestRoot root;
    const QString destination = root.writeFile(QStringLiteral("out/S_KILDA_LPA.tsv"), "kept\n");
    const QString spelledOtherwise = root.path() + QStringLiteral("/out/./sub/../S_KILDA_LPA.tsv");
    const QString missing = root.file(QStringLiteral("work/kilda_kiv2.CNs"));

    const auto error = thrownCase<FinalizationError::NoCandidateFound>([&] {
        Finalizer::copyFirstExistingNonEmptyResult({spelledOtherwise, missing}, destination, PipelineArtifactKind::tsv);
    });
    EXPECT_EQ(error.candidates, (QStringList{spelledOtherwise, missing}));
    EXPECT_EQ(FinalizationError(error).errorDescription(),
              QStringLiteral("Ergebnisdatei fehlt. Gesucht: ") + spelledOtherwise + QStringLiteral(" | ") + missing);
    EXPECT_EQ(FinalizationError(FinalizationError::EmptyResult{QStringLiteral("/w/x.tsv")}).errorDescription(),
              QStringLiteral("Ergebnisdatei ist leer: /w/x.tsv"));
    EXPECT_EQ(contentOf(destination), QByteArray("kept\n"));
}

TEST(ExternalToolResultFinalizer, AFailedCopyLeavesTheDestinationAndNoTemporary)
{
    test::TestRoot root;
    const QString produced = root.writeFile(QStringLiteral("work/result.tsv"), "new\n");
    // A folder in the way of the destination: the replacement fails.
    const QString destination = root.file(QStringLiteral("out/S.tsv"));
    ASSERT_TRUE(QDir().mkpath(destination));
    root.writeFile(QStringLiteral("out/S.tsv/inside"), "x");

    EXPECT_THROW(Finalizer::copyFirstExistingNonEmptyResult({produced}, destination, PipelineArtifactKind::tsv),
                 PosixError);
    EXPECT_TRUE(QFileInfo(destination).isDir());
    EXPECT_EQ(entries(root.path() + QStringLiteral("/out")), QStringList{QStringLiteral("S.tsv")});
}

TEST(ExternalToolResultFinalizer, WritesASidecarThatTheReuseReaderReadsBack)
{
    test::TestRoot root;
    const QString bam = root.writeFile(QStringLiteral("in/S.bam"), QByteArray(1234, 'b'));
    const QString produced = root.writeFile(QStringLiteral("work/S.aldy"), "*1/*2\n");
    const QString destination = root.file(QStringLiteral("out/S_Aldy_PGx.txt"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    const ExternalToolFinalizationResult result =
        Finalizer::copyFirstExistingNonEmptyResult({produced}, destination, PipelineArtifactKind::textReport,
                                                   ArtifactReuse::Kind::aldyPGx, bam, QStringLiteral("S"));
    EXPECT_FALSE(result.provenanceWarning.has_value());

    const std::optional<Provenance> read = Provenance::read(QUrl::fromLocalFile(destination));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->schemaVersion, 1);
    EXPECT_EQ(read->artifactKind, ArtifactReuse::Kind::aldyPGx);
    EXPECT_EQ(read->sampleName, QStringLiteral("S"));
    EXPECT_EQ(read->sourcePath, bam);
    EXPECT_EQ(read->sourceFilename, QStringLiteral("S.bam"));
    EXPECT_EQ(read->sourceFileSize, 1234);
    ASSERT_TRUE(read->sourceModificationDate.has_value());
    EXPECT_EQ(read->sourceModificationDate->toSecsSinceEpoch(), QFileInfo(bam).lastModified().toSecsSinceEpoch());
    EXPECT_GE(read->createdAt, before);
    EXPECT_LE(read->createdAt, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral(".veltor-artifact.json")));
}

TEST(ExternalToolResultFinalizer, ASidecarWithoutReadableSourceLeavesTheSourceFactsOut)
{
    test::TestRoot root;
    const QUrl artifact = QUrl::fromLocalFile(root.writeFile(QStringLiteral("out/S_chrM.bam"), "x"));
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1714558830, Qt::UTC);
    Provenance::write(artifact, ArtifactReuse::Kind::mtBAM,
                      QUrl::fromLocalFile(root.path() + QStringLiteral("/gone/S.bam")), QStringLiteral("S"), created);

    const std::optional<Provenance> read = Provenance::read(artifact);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(
        *read,
        (Provenance{1, ArtifactReuse::Kind::mtBAM, QStringLiteral("S"), root.path() + QStringLiteral("/gone/S.bam"),
                    QStringLiteral("S.bam"), std::nullopt, std::nullopt, created}));
}

TEST(ExternalToolResultFinalizer, ProvenanceNeedsKindSourceAndSample)
{
    test::TestRoot root;
    const QString produced = root.writeFile(QStringLiteral("work/r.txt"), "r\n");
    const QString bam = root.writeFile(QStringLiteral("in/S.bam"), "b");
    const QString destination = root.file(QStringLiteral("out/S_Aldy_PGx.txt"));
    int writerCalls = 0;
    const Finalizer::ProvenanceWriter countingWriter = [&](const QString&, ArtifactReuse::Kind, const QString&,
                                                           const QString&) { ++writerCalls; };

    const ExternalToolFinalizationResult result =
        Finalizer::copyFirstExistingNonEmptyResult({produced}, destination, PipelineArtifactKind::textReport,
                                                   ArtifactReuse::Kind::aldyPGx, bam, std::nullopt, countingWriter);
    EXPECT_EQ(writerCalls, 0);
    EXPECT_FALSE(result.provenanceWarning.has_value());
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral(".veltor-artifact.json")));
}

TEST(ExternalToolResultFinalizer, AFailingProvenanceWriterOnlyWarns)
{
    test::TestRoot root;
    const QString produced = root.writeFile(QStringLiteral("work/r.json"), "{}");
    const QString destination = root.file(QStringLiteral("out/S_ExpansionHunter.json"));
    QStringList seen;
    const Finalizer::ProvenanceWriter failingWriter = [&](const QString& target, ArtifactReuse::Kind kind,
                                                          const QString& source, const QString& sample) {
        seen = {target, toRaw(kind), source, sample};
        throw std::runtime_error("sidecar refused");
    };

    const ExternalToolFinalizationResult result = Finalizer::copyFirstExistingNonEmptyResult(
        {produced}, destination, PipelineArtifactKind::jsonReport, ArtifactReuse::Kind::expansionHunter,
        QStringLiteral("/in/S.bam"), QStringLiteral("S"), failingWriter);
    EXPECT_EQ(seen,
              (QStringList{destination, QStringLiteral("expansionHunter"), QStringLiteral("/in/S.bam"),
                           QStringLiteral("S")}));
    EXPECT_EQ(result.provenanceWarning, QStringLiteral("sidecar refused"));
    EXPECT_EQ(contentOf(destination), QByteArray("{}"));
}

TEST(AnalysisArtifact, ProvenanceSummaryJoinsThePartsThatArePresent)
{
    AnalysisArtifact artifact{AnalysisArtifact::Kind::aldyPGx, QStringLiteral("/o/S_Aldy_PGx.txt")};
    EXPECT_FALSE(artifact.provenanceSummary().has_value());

    artifact.sidecarPath = QStringLiteral("/o/S_Aldy_PGx.txt.veltor-artifact.json");
    EXPECT_EQ(artifact.provenanceSummary(), QStringLiteral("Sidecar: S_Aldy_PGx.txt.veltor-artifact.json"));

    artifact.sampleID = QStringLiteral("S");
    artifact.sourcePath = QStringLiteral("/in/S.bam");
    EXPECT_EQ(artifact.provenanceSummary(),
              QString::fromUtf8("Sample ID: S \u00B7 S.bam \u00B7 Sidecar: S_Aldy_PGx.txt.veltor-artifact.json"));
}

TEST(AnalysisArtifact, RawValuesAreTheCaseNames)
{
    EXPECT_EQ(allCases<AnalysisArtifact::Kind>().size(), 10u);
    EXPECT_EQ(allCases<AnalysisArtifact::ReportRole>().size(), 10u);
    EXPECT_EQ(fromRaw<AnalysisArtifact::Freshness>(QStringLiteral("missingSidecar")),
              AnalysisArtifact::Freshness::missingSidecar);
    EXPECT_FALSE(fromRaw<AnalysisArtifact::ReportRole>(QStringLiteral("Lpa")).has_value());
    EXPECT_EQ(AnalysisArtifact::freshnessLabelKey(AnalysisArtifact::Freshness::stale),
              QStringLiteral("analysis.result.freshness.stale"));
}

TEST(PipelineArtifactValidation, AMissingIndexNamesTheIndexFirstAndTheBAMSecond)
{
    const PipelineArtifact bam{PipelineArtifactKind::bam, QStringLiteral("/o/S.markdup.bam")};
    const PipelineArtifactValidationResult result{
        bam,
        PipelineArtifactValidationCases::MissingRequiredArtifact{
            {PipelineArtifactKind::bamIndex, QStringLiteral("/o/S.markdup.bam.bai")}}};
    EXPECT_EQ(result.message(), QStringLiteral("Missing required artifact: S.markdup.bam.bai for S.markdup.bam"));
}
