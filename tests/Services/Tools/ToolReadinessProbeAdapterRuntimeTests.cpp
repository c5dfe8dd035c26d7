#include "Services/Tools/ToolReadinessProbe.h"

#include "ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

const QSet<QString> kildaRuntime{"nextflow", "jellyfish", "samtools", "bedtools", "python3"};

void layOutKILDA(const ToolTree& tree)
{
    tree.executable("KILDA/KILDA");
    tree.executable("KILDA/bin/kilda.py");
    tree.write("KILDA/src/kilda.nf", "workflow {}\n");
    tree.write("KILDA/src/data/kmers_GRCh38_LPA_k31/KIV2_hg38_kmers_6copies_specific.tsv", "k\n");
    tree.write("KILDA/src/data/kmers_GRCh38_LPA_k31/LPA_hg38_kmers_1copies_specific.tsv", "k\n");
}

TEST(AdapterRuntimeIssues, NothingToSayWithoutKILDAOrHLALA)
{
    ToolPaths paths;
    paths.samtools = QStringLiteral("/usr/bin/samtools");
    EXPECT_TRUE(ToolReadinessProbe::adapterRuntimeIssues(paths, {}).isEmpty());
}

TEST(AdapterRuntimeIssues, KILDANeedsItsPipelineTools)
{
    ToolTree tree;
    layOutKILDA(tree);
    ToolPaths paths;
    paths.kilda = tree.path("KILDA/KILDA");
    EXPECT_EQ(ToolReadinessProbe::adapterRuntimeIssues(paths, kildaRuntime),
              (QMap<QString, QStringList>{{"kilda", {}}}));
    QSet<QString> ready = kildaRuntime;
    ready.remove(QStringLiteral("nextflow"));
    ready.remove(QStringLiteral("python3"));
    EXPECT_EQ(ToolReadinessProbe::adapterRuntimeIssues(paths, ready).value(QStringLiteral("kilda")),
              QStringList{QStringLiteral("KILDA: Laufzeit nicht bereit (Nextflow, python)")});
    // The entry script in "bin" belongs to the same install.
    paths.kilda = tree.path("KILDA/bin/kilda.py");
    EXPECT_EQ(ToolReadinessProbe::adapterRuntimeIssues(paths, kildaRuntime).value(QStringLiteral("kilda")),
              QStringList());
}

TEST(AdapterRuntimeIssues, IncompleteInstallsAreListed)
{
    ToolTree tree;
    layOutKILDA(tree);
    QFile::remove(tree.path("KILDA/src/kilda.nf"));
    tree.executable("HLA-LA/HLA-LA");
    ToolPaths paths;
    paths.kilda = tree.path("KILDA/KILDA");
    paths.hlaLa = tree.path("HLA-LA/HLA-LA");
    const QMap<QString, QStringList> issues = ToolReadinessProbe::adapterRuntimeIssues(paths, kildaRuntime);
    EXPECT_EQ(issues.value(QStringLiteral("kilda")),
              QStringList{QStringLiteral("kilda.nf missing or empty in upstream checkout")});
    EXPECT_EQ(issues.value(QStringLiteral("hla-la")),
              (QStringList{QStringLiteral("HLA-LA.pl missing in upstream checkout"),
                           QStringLiteral("HLA*LA C++ binary missing: ") + tree.path("HLA-LA/bin/HLA-LA"),
                           QStringLiteral("paths.ini missing: ") + tree.path("HLA-LA/src/paths.ini")}));
}

} // namespace
} // namespace veltor
