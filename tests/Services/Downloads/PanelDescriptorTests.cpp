#include "Services/Downloads/PanelDescriptor.h"

#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

using namespace veltor;

namespace {

QStringList ids(const QList<PanelDescriptor>& panels)
{
    QStringList out;
    for (const PanelDescriptor& panel : panels)
        out << panel.id;
    return out;
}

} // namespace

TEST(PanelDescriptor, CatalogueHoldsTheSevenPanelsInOrder)
{
    const QList<PanelDescriptor>& all = PanelDescriptor::all();
    EXPECT_EQ(ids(all), (QStringList{"veltor-plus-hg38", "mthfr-hg38", "veltor-pgs-grch38", "hg38", "hg19", "GRCh38",
                                     "GRCh37"}));
    const struct {
        const char* id;
        const char* filename;
        VeltorBuild build;
        int sizeMB;
        bool chr;
        bool tooLarge;
    } rows[] = {
        {"veltor-plus-hg38", "Veltor_Plus_hg38_ref.tab.gz", VeltorBuild::hg38, 16, true, false},
        {"mthfr-hg38", "VAZER-Uvezorev_hg38_ref.tab.gz", VeltorBuild::hg38, 5, true, false},
        {"veltor-pgs-grch38", "Veltor_PGS_GRCh38_ref.tab.gz", VeltorBuild::hg38, 229, true, true},
        {"hg38", "All_SNPs_hg38_ref.tab.gz", VeltorBuild::hg38, 17, true, false},
        {"hg19", "All_SNPs_hg19_ref.tab.gz", VeltorBuild::hg19, 17, true, false},
        {"GRCh38", "All_SNPs_GRCh38_ref.tab.gz", VeltorBuild::hg38, 17, false, false},
        {"GRCh37", "All_SNPs_GRCh37_ref.tab.gz", VeltorBuild::hg19, 17, false, false},
    };
    ASSERT_EQ(all.size(), std::size(rows));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const PanelDescriptor& panel = all[i];
        SCOPED_TRACE(panel.id.toStdString());
        EXPECT_EQ(panel.id, QString::fromUtf8(rows[i].id));
        EXPECT_EQ(panel.filename, QString::fromUtf8(rows[i].filename));
        EXPECT_EQ(panel.indexFilename, panel.filename + ".tbi");
        EXPECT_EQ(panel.build, rows[i].build);
        EXPECT_EQ(panel.sizeMB, rows[i].sizeMB);
        EXPECT_EQ(panel.usesChrPrefix(), rows[i].chr);
        EXPECT_EQ(panel.exceedsSNPExportLimit(), rows[i].tooLarge);
        EXPECT_TRUE(panel.requiresIdentityReference());
        // Rows 1-3 are not in the archive; 4-7 carry the built-in entries.
        EXPECT_EQ(panel.dataEntry.isAbsent(), i < 3);
        EXPECT_EQ(panel.indexEntry.isAbsent(), i < 3);
        ASSERT_TRUE(panel.dataDirectURL && panel.indexDirectURL);
        EXPECT_EQ(panel.dataDirectURL->scheme(), "https");
        EXPECT_TRUE(panel.dataDirectURL->path().endsWith("/" + panel.filename));
        EXPECT_TRUE(panel.indexDirectURL->path().endsWith("/" + panel.indexFilename));
    }
    EXPECT_EQ(all[3].dataEntry, (PanelDescriptor::ZIPEntry{65506347, 16979362, 16974187}));
    EXPECT_EQ(all[6].indexEntry, (PanelDescriptor::ZIPEntry{27736877, 1424114, 1480336}));
    EXPECT_EQ(all[2].dataDirectURL->path(),
              "/kestrixdev/veltor-reflib/releases/download/reflib-v1.0-veltor-pgs-grch38/Veltor_PGS_GRCh38_ref.tab.gz");
    EXPECT_EQ(all[1].indexDirectURL->path(),
              "/kestrixdev/veltor-plus/raw/main/microarray-plus/VAZER-Uvezorev_hg38_ref.tab.gz.tbi");
    EXPECT_TRUE(all[6].description.startsWith("GRCh37 / hs37d5, für "));
}

TEST(PanelDescriptor, IdsCompareExactly)
{
    EXPECT_FALSE(PanelDescriptor::withID("grch38").has_value());
    EXPECT_FALSE(PanelDescriptor::withID("hg38 ").has_value());
    ASSERT_TRUE(PanelDescriptor::withID("GRCh38").has_value());
    EXPECT_FALSE(PanelDescriptor::withID("GRCh38")->usesChrPrefix());
}

TEST(PanelDescriptor, ExportExclusionHoldsOnlyTheTooLargeDataFile)
{
    EXPECT_EQ(PanelDescriptor::snpExportExcludedFilenames(), (QSet<QString>{"Veltor_PGS_GRCh38_ref.tab.gz"}));
}

TEST(PanelDescriptor, IdentityReferenceEndingIsCaseSensitive)
{
    PanelDescriptor custom{.id = "custom", .filename = "Custom_ref.TAB.GZ"};
    EXPECT_FALSE(custom.requiresIdentityReference());
    custom.filename = "Custom_ref.tab.gz";
    EXPECT_TRUE(custom.requiresIdentityReference());
    custom.filename = "Custom_ref.tab.gz.tbi";
    EXPECT_FALSE(custom.requiresIdentityReference());
}

TEST(PanelDescriptor, HostsAreSettings)
{
    const PanelDownloadHosts hosts{.archiveHost = "127.0.0.1", .directHost = "127.0.0.1"};
    EXPECT_EQ(PanelDescriptor::zipURL(hosts).toString(),
              "https://127.0.0.1/ZEDEZodurova4vedov/refLib/ZORArodoze-v9_06Nov2023_reflib.zip");
    for (const PanelDescriptor& panel : PanelDescriptor::catalog(hosts)) {
        EXPECT_EQ(panel.dataDirectURL->host(), "127.0.0.1");
        EXPECT_EQ(panel.indexDirectURL->host(), "127.0.0.1");
    }
}

TEST(PanelDescriptor, LocalizedDescriptionByIdElseGermanDescription)
{
    const Language before = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::english);
    EXPECT_EQ(PanelDescriptor::withID("hg19")->localizedDescription(), "hg19 / GRCh37, for older BAM files");
    const PanelDescriptor outside{.id = "Hg19", .description = "eigener Text"};
    EXPECT_EQ(outside.localizedDescription(), "eigener Text");
    Localization::setInterfaceLanguage(Language::german);
    EXPECT_EQ(PanelDescriptor::withID("hg19")->localizedDescription(), "hg19 / GRCh37, für ältere BAM-Dateien");
    Localization::setInterfaceLanguage(before);
}
