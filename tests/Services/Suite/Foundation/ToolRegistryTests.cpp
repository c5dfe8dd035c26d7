#include "Services/Suite/Foundation/ToolRegistry.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace veltor {
namespace {

QStringList ids(const QList<ToolDescriptor>& tools)
{
    QStringList result;
    for (const ToolDescriptor& tool : tools)
        result.append(tool.id);
    return result;
}

TEST(ToolRegistry, CatalogueHoldsThe31ToolsInOrder)
{
    const QList<ToolDescriptor>& tools = ToolRegistry::catalogue();
    ASSERT_EQ(tools.size(), 31);
    EXPECT_EQ(tools.first().id, QStringLiteral("samtools"));
    EXPECT_EQ(tools.at(16).displayName, QStringLiteral("HLA*LA"));
    EXPECT_EQ(tools.last().id, QStringLiteral("telomerehunter2"));
    QStringList seen;
    for (const ToolDescriptor& tool : tools) {
        EXPECT_NE(tool.isRequired, tool.isOptional) << tool.id.toStdString();
        EXPECT_FALSE(tool.requiredVersion);
        EXPECT_EQ(tool.name, tool.displayName);
        EXPECT_FALSE(seen.contains(tool.id));
        seen.append(tool.id);
    }
}

TEST(ToolRegistry, LookupsByIdAndPipeline)
{
    EXPECT_EQ(ToolRegistry::tool(QStringLiteral("vep"))->displayName, QStringLiteral("Ensembl VEP"));
    EXPECT_FALSE(ToolRegistry::tool(QStringLiteral("Samtools")));
    EXPECT_EQ(ids(ToolRegistry::tools(QStringLiteral("medical-genomics-report"))),
              (QStringList{"python3", "haplogrep3", "kilda", "aldy", "expansionhunter", "verifybamid2", "somalier",
                           "prsice2", "t1k", "telomerehunter2"}));
    for (const ToolDescriptor& tool : ToolRegistry::catalogue())
        for (const QString& pipeline : tool.usedByPipelines)
            EXPECT_FALSE(ids(ToolRegistry::tools(pipeline)).contains(QStringLiteral("sambamba")));
    EXPECT_TRUE(ToolRegistry::tools(QStringLiteral("no-such-pipeline")).isEmpty());
}

TEST(ToolRegistry, SourceCodesAsItsRawValue)
{
    EXPECT_EQ(toRaw(ToolDescriptorSource::veltorAdapter), QStringLiteral("veltorAdapter"));
    EXPECT_EQ(fromRaw<ToolDescriptorSource>(u"conda"), ToolDescriptorSource::conda);
    EXPECT_FALSE(fromRaw<ToolDescriptorSource>(u"Conda"));
}

TEST(ToolPaths, PathByExecutableName)
{
    ToolPaths paths;
    paths.samtools = QStringLiteral("/t/samtools");
    paths.hlaLa = QStringLiteral("/t/HLA-LA");
    paths.picardBin = QStringLiteral("/t/picard");
    paths.t1kKirReference = QStringLiteral("/t/kir.fa");
    EXPECT_EQ(paths.path(QStringLiteral("SAMTOOLS")), paths.samtools);
    EXPECT_EQ(paths.path(QStringLiteral("HLA-LA.pl")), paths.hlaLa);
    EXPECT_EQ(paths.path(QStringLiteral("picard")), paths.picardBin);
    EXPECT_FALSE(paths.path(QStringLiteral("picard.jar")));
    paths.picardJar = QStringLiteral("/t/picard.jar");
    EXPECT_EQ(paths.path(QStringLiteral("picard")), paths.picardJar);
    EXPECT_FALSE(paths.path(QStringLiteral("kiridx_dna_seq.fa")));
    EXPECT_FALSE(paths.path(QStringLiteral("unknown")));
}

TEST(ToolPaths, ExecutablePathTriesTheDescriptorsNamesInOrder)
{
    ToolPaths paths;
    paths.hlaLa = QStringLiteral("/t/HLA-LA");
    paths.verifyBamID2 = QStringLiteral("/t/VerifyBamID");
    paths.t1k = QStringLiteral("/t/run-t1k");
    EXPECT_EQ(paths.executablePath(*ToolRegistry::tool(QStringLiteral("hla-la"))), paths.hlaLa);
    EXPECT_EQ(paths.executablePath(*ToolRegistry::tool(QStringLiteral("verifybamid2"))), paths.verifyBamID2);
    EXPECT_EQ(paths.executablePath(*ToolRegistry::tool(QStringLiteral("t1k"))), paths.t1k);
    EXPECT_FALSE(paths.executablePath(*ToolRegistry::tool(QStringLiteral("kilda"))));
}

TEST(ToolRegistry, ManifestToolVersions)
{
    ToolPaths paths;
    paths.samtools = QStringLiteral("/t/samtools");
    const QList<ManifestToolVersion> entries = ToolRegistry::manifestToolVersions(
        paths, QStringLiteral("hla-typing"),
        {{QStringLiteral("samtools"), QStringLiteral("1.16.1")}, {QStringLiteral("bwa"), QString()}});
    ASSERT_EQ(entries.size(), 5); // samtools, bwa, java, picard, hla-la
    EXPECT_EQ(entries.at(0),
              (ManifestToolVersion{"samtools", "samtools", QStringLiteral("1.16.1"), QStringLiteral("/t/samtools"),
                                   std::nullopt}));
    EXPECT_EQ(entries.at(1), (ManifestToolVersion{"bwa", "bwa", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(entries.at(4).name, QStringLiteral("HLA*LA"));
    // Absent values are left out of the JSON.
    EXPECT_EQ(QJsonDocument(entries.at(1).toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"id":"bwa","name":"bwa"})"));
    EXPECT_EQ(ManifestToolVersion::fromJson(entries.at(0).toJson()), entries.at(0));
}

} // namespace
} // namespace veltor
