// The reference, download and tool command builders.
#include "Services/Pipeline/DownloadCommandBuilder.h"
#include "Services/Pipeline/ReferenceCommandBuilder.h"
#include "Services/Pipeline/ToolsCommandBuilder.h"

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

namespace R = ReferenceCommandBuilder;
namespace D = DownloadCommandBuilder;
namespace T = ToolsCommandBuilder;

const QString conda = QStringLiteral("/opt/veltor/conda/bin/conda");

TEST(ReferenceDownloadToolsCommandBuilder, ArgumentVectors)
{
    struct Case {
        const char* name;
        PipelineCommand command;
        QStringList expected;
    };
    const QStringList channels{"--override-channels",      "-c", "conda-forge", "-c", "bioconda",
                               "--strict-channel-priority"};
    const KnownToolIssues::Table broken{{QStringLiteral("samtools"), {QStringLiteral("1.9"), QStringLiteral("1.10")}}};
    const QString spaced = QStringLiteral("/home/u/My Data/tools");
    const QList<Case> cases{
        {"gunzip", R::gunzipKeepCommand("/r/hg38.fa.gz"), {"/usr/bin/gunzip", "-k", "/r/hg38.fa.gz"}},
        {"faidx",
         R::samtoolsFaidxCommand("/usr/bin/samtools", "/r/hg38.fa"),
         {"/usr/bin/samtools", "faidx", "/r/hg38.fa"}},
        {"faidx region",
         R::samtoolsFaidxRegionCommand("/usr/bin/samtools", "/r/hg38.fa", "chrM"),
         {"/usr/bin/samtools", "faidx", "/r/hg38.fa", "chrM"}},
        {"unzip", D::unzipCommand("/d/a.zip", spaced), {"/usr/bin/unzip", "-o", "/d/a.zip", "-d", spaced}},
        {"unzip list", D::unzipEntryListCommand("/d/a.zip"), {"/usr/bin/unzip", "-Z1", "/d/a.zip"}},
        {"zipinfo", D::zipInfoLongListingCommand("/d/a.zip"), {"/usr/bin/zipinfo", "-l", "/d/a.zip"}},
        {"chmod", D::chmodExecutableCommand("/d/run.sh"), {"/bin/chmod", "+x", "/d/run.sh"}},
        {"tar", D::extractTarGzCommand("/d/a.tar.gz", spaced), {"/usr/bin/tar", "xzvf", "/d/a.tar.gz", "-C", spaced}},
        {"list prefix wins",
         T::condaListCommand(conda, QStringLiteral("veltor"), QStringLiteral("/envs/v")),
         {conda, "list", "--prefix", "/envs/v", "--json"}},
        {"list empty prefix",
         T::condaListCommand(conda, QStringLiteral("veltor"), QString()),
         {conda, "list", "-n", "veltor", "--json"}},
        {"list neither", T::condaListCommand(conda, QString(), std::nullopt), {conda, "list", "--json"}},
        {"snapshot", T::condaEnvSnapshotCommand(conda), {conda, "list", "--explicit"}},
        {"update dry run sorted",
         T::condaUpdateDryRunCommand(conda, std::nullopt, std::nullopt, {"samtools", "bcftools"}),
         QStringList{conda, "update", "--dry-run", "--json"} + channels + QStringList{"bcftools", "samtools"}},
        {"update dry run all", T::condaUpdateDryRunCommand(conda, QStringLiteral("veltor"), std::nullopt, {}),
         QStringList{conda, "update", "--dry-run", "--json", "-n", "veltor"} + channels + QStringList{"--all"}},
        {"remove dry run", T::condaRemoveDryRunCommand(conda, "bwa"), {conda, "remove", "--dry-run", "--json", "bwa"}},
        {"install", T::condaSingleToolUpdateCommand(conda, "bwa"),
         QStringList{conda, "install", "-y"} + channels + QStringList{"bwa"}},
        {"install without broken versions", T::condaSingleToolUpdateCommand(conda, "samtools", broken),
         QStringList{conda, "install", "-y"} + channels + QStringList{"samtools!=1.10,!=1.9"}},
        {"previous version", T::condaPreviousToolVersionCommand(conda, "samtools", "1.20"),
         QStringList{conda, "install", "-y"} + channels + QStringList{"samtools<1.20"}},
        {"previous version without broken ones", T::condaPreviousToolVersionCommand(conda, "samtools", "1.20", broken),
         QStringList{conda, "install", "-y"} + channels + QStringList{"samtools<1.20,!=1.10,!=1.9"}},
        {"version probe", T::executableVersionCommand("/usr/bin/bwa", {}), {"/usr/bin/bwa"}},
        {"version probe with arguments",
         T::executableVersionCommand("/usr/bin/samtools", {"--version"}),
         {"/usr/bin/samtools", "--version"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.command.arguments, c.expected) << c.name;

    EXPECT_EQ(R::samtoolsFaidxRegionCommand("s", "f", "r").displayName,
              QStringLiteral("samtools faidx reference region"));
    EXPECT_EQ(D::unzipCommand("z", "d").displayName, QStringLiteral("unzip archive"));
    EXPECT_EQ(D::extractTarGzCommand("a", "d").displayName, QStringLiteral("extract tar.gz archive"));
    EXPECT_EQ(T::condaListCommand(conda, {}, {}).displayName, QStringLiteral("conda list"));
    EXPECT_EQ(T::condaUpdateDryRunCommand(conda, {}, {}, {}).displayName, QStringLiteral("conda update dry-run"));
    EXPECT_EQ(T::condaSingleToolUpdateCommand(conda, "x").displayName, QStringLiteral("conda install/update tool"));
    EXPECT_EQ(T::condaPreviousToolVersionCommand(conda, "x", "1").displayName,
              QStringLiteral("conda install previous tool version"));
}

} // namespace
} // namespace veltor::test
