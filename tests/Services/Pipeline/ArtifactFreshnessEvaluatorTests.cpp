#include "Services/Pipeline/ArtifactFreshnessEvaluator.h"

#include "support/TestRoot.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace veltor::test {
namespace {

using Freshness = ArtifactFreshnessEvaluator::Freshness;
using Kind = ArtifactReuse::Kind;

const QDateTime sourceTime(QDate(2025, 3, 1), QTime(8, 0, 0), Qt::UTC);

void setTime(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// A result of sample "Sample1" made from a 6-byte source, with its sidecar.
struct Result {
    TestRoot root;
    QString source = root.writeFile(QStringLiteral("in/sample.bam"), "source");
    QString artifact = root.writeFile(QStringLiteral("out/Sample1.haplogrep.txt"), "result");
    QJsonObject sidecar{{QStringLiteral("schemaVersion"), 1},
                        {QStringLiteral("artifactKind"), QStringLiteral("haplogrep")},
                        {QStringLiteral("sampleName"), QStringLiteral("Sample1")},
                        {QStringLiteral("sourcePath"), source},
                        {QStringLiteral("sourceFilename"), QStringLiteral("sample.bam")},
                        {QStringLiteral("sourceModificationDate"), QStringLiteral("2025-03-01T08:00:00Z")},
                        {QStringLiteral("sourceFileSize"), 6},
                        {QStringLiteral("createdAt"), QStringLiteral("2025-03-01T09:00:00Z")}};
    Result()
    {
        setTime(source, sourceTime);
        setTime(artifact, sourceTime.addSecs(3600));
    }
    Freshness rate(const QString& workspaceSample = QStringLiteral("Sample1"), const QString& sourcePath = {},
                   std::optional<Kind> kind = Kind::haplogrep)
    {
        root.writeFile(QStringLiteral("out/") + QFileInfo(artifact).fileName()
                           + QStringLiteral(".veltor-artifact.json"),
                       QJsonDocument(sidecar).toJson());
        return ArtifactFreshnessEvaluator::evaluateForWorkspace(artifact, kind, workspaceSample, sourcePath);
    }
};

TEST(ArtifactFreshnessEvaluator, RulesInOrder)
{
    struct Case {
        const char* name;
        std::function<Freshness(Result&)> run;
        Freshness expected;
    };
    const Case cases[] = {
        {"matching", [](Result& r) { return r.rate(); }, Freshness::current},
        {"other kind", [](Result& r) { return r.rate(QStringLiteral("Sample1"), {}, Kind::telomere); },
         Freshness::foreign},
        {"no kind expected", [](Result& r) { return r.rate(QStringLiteral("Sample1"), {}, std::nullopt); },
         Freshness::current},
        {"other sample although the source changed",
         [](Result& r) {
             setTime(r.source, sourceTime.addSecs(100));
             return r.rate(QStringLiteral("Sample2"));
         },
         Freshness::foreign},
        {"sample differs in case", [](Result& r) { return r.rate(QStringLiteral("sample1")); }, Freshness::foreign},
        {"blank workspace sample", [](Result& r) { return r.rate(QStringLiteral("  \n")); }, Freshness::current},
        {"trimmed workspace sample", [](Result& r) { return r.rate(QStringLiteral(" Sample1\n")); },
         Freshness::current},
        {"other source",
         [](Result& r) {
             return r.rate(QStringLiteral("Sample1"), r.root.writeFile(QStringLiteral("in/other.bam"), "source"));
         },
         Freshness::foreign},
        {"source through a link",
         [](Result& r) {
             const QString link = r.root.file(QStringLiteral("link.bam"));
             QFile::link(r.source, link);
             return r.rate(QStringLiteral("Sample1"), link);
         },
         Freshness::current},
        {"source moved by exactly one second",
         [](Result& r) {
             setTime(r.source, sourceTime.addSecs(1));
             return r.rate();
         },
         Freshness::current},
        {"source moved by 1.5 seconds",
         [](Result& r) {
             setTime(r.source, sourceTime.addMSecs(1500));
             return r.rate();
         },
         Freshness::stale},
        {"source size changed",
         [](Result& r) {
             r.root.writeFile(QStringLiteral("in/sample.bam"), "longer source");
             setTime(r.source, sourceTime);
             return r.rate();
         },
         Freshness::stale},
        {"artifact older than its source",
         [](Result& r) {
             setTime(r.artifact, sourceTime.addSecs(-10));
             return r.rate();
         },
         Freshness::stale},
        {"source deleted",
         [](Result& r) {
             QFile::remove(r.source);
             return r.rate();
         },
         Freshness::current},
        {"invalid sidecar",
         [](Result& r) {
             r.sidecar.remove(QStringLiteral("sampleName"));
             return r.rate();
         },
         Freshness::unknown},
        {"no sidecar",
         [](Result& r) {
             return ArtifactFreshnessEvaluator::evaluateForWorkspace(r.artifact, Kind::haplogrep,
                                                                     QStringLiteral("Sample1"), {});
         },
         Freshness::missingSidecar},
    };
    for (const Case& c : cases) {
        Result result;
        EXPECT_EQ(c.run(result), c.expected) << c.name;
    }
}

TEST(ArtifactFreshnessEvaluator, CompressedVCFNeedsItsIndex)
{
    for (const QString& name : {QStringLiteral("S.vcf.gz"), QStringLiteral("S.VCF.GZ")}) {
        Result result;
        result.artifact = result.root.writeFile(QStringLiteral("out/") + name, "vcf");
        result.sidecar.insert(QStringLiteral("artifactKind"), QStringLiteral("ebvVCF"));
        result.sidecar.insert(QStringLiteral("sourcePath"), QString());
        EXPECT_EQ(result.rate(QStringLiteral("Sample1"), {}, Kind::ebvVCF), Freshness::stale) << name.toStdString();
        result.root.writeFile(QStringLiteral("out/") + name + QStringLiteral(".tbi"), "tbi");
        EXPECT_EQ(result.rate(QStringLiteral("Sample1"), {}, Kind::ebvVCF), Freshness::current) << name.toStdString();
    }
}

} // namespace
} // namespace veltor::test
