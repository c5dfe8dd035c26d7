#include "Services/Downloads/PanelDescriptor.h"

#include "Services/Core/Localization.h"

namespace veltor {
namespace {

const QString tooLargePanelID = QStringLiteral("veltor-pgs-grch38");

struct CatalogueRow {
    const char* id;
    const char* stem; // file name without ".tab.gz"
    VeltorBuild build;
    int sizeMB;
    const char* description;
    PanelDescriptor::ZIPEntry dataEntry;
    PanelDescriptor::ZIPEntry indexEntry;
    const char* folder; // path of the direct locations, ending in "/"
};

const QList<CatalogueRow>& rows()
{
    static const char* plusFolder = "/kestrixdev/veltor-plus/raw/main/microarray-plus/";
    static const char* allSNPsFolder = "/kestrixdev/veltor-reflib/releases/download/reflib-v1.0-all-snps/";
    static const QList<CatalogueRow> table{
        {"veltor-plus-hg38", "Veltor_Plus_hg38_ref", VeltorBuild::hg38, 16,
         "✨ hg38 / GRCh38, 2.15M SNPs. All_SNPs + PharmCAT + 13 PGS-Risk-Scores (klinisch)", {}, {}, plusFolder},
        {"mthfr-hg38", "VAZER-Uvezorev_hg38_ref", VeltorBuild::hg38, 5,
         "VAZER-Uvezorev hg38 / GRCh38, ~663k SNPs - vollstaendiges Markerset eines MTHFR-Labor-Arrays "
         "(rsID-Positionen)",
         {}, {}, plusFolder},
        {"veltor-pgs-grch38", "Veltor_PGS_GRCh38_ref", VeltorBuild::hg38, 229,
         "Veltor PGS GRCh38 - 28,49 Mio. validierte harmonisierte PGS-Sites für PGS-Abgleiche", {}, {},
         "/kestrixdev/veltor-reflib/releases/download/reflib-v1.0-veltor-pgs-grch38/"},
        {"hg38", "All_SNPs_hg38_ref", VeltorBuild::hg38, 17, "hg38 / GRCh38, 2M+ SNPs, 13 Microarray-Plattformen",
         {65506347, 16979362, 16974187}, {82485829, 1440701, 1495027}, allSNPsFolder},
        {"hg19", "All_SNPs_hg19_ref", VeltorBuild::hg19, 17, "hg19 / GRCh37, für ältere BAM-Dateien",
         {47076839, 16987104, 16981939}, {64064063, 1442160, 1496883}, allSNPsFolder},
        {"GRCh38", "All_SNPs_GRCh38_ref", VeltorBuild::hg38, 17,
         "GRCh38, identisch mit hg38 (alternativer Chromosomenname)", {29161117, 16492586, 16487561},
         {45653825, 1422888, 1478838}, allSNPsFolder},
        {"GRCh37", "All_SNPs_GRCh37_ref", VeltorBuild::hg19, 17,
         "GRCh37 / hs37d5, für Alignments des 1000-Genomes-Projekts (hs37d5) empfohlen",
         {11235075, 16501680, 16496650}, {27736877, 1424114, 1480336}, allSNPsFolder},
    };
    return table;
}

QUrl httpsURL(const QString& host, const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    return url;
}

} // namespace

QList<PanelDescriptor> PanelDescriptor::catalog(const PanelDownloadHosts& hosts)
{
    QList<PanelDescriptor> panels;
    for (const CatalogueRow& row : rows()) {
        const QString filename = QString::fromUtf8(row.stem) + QStringLiteral(".tab.gz");
        const QString indexFilename = filename + QStringLiteral(".tbi");
        const QString folder = QString::fromUtf8(row.folder);
        panels.append({
            .id = QString::fromUtf8(row.id),
            .filename = filename,
            .indexFilename = indexFilename,
            .build = row.build,
            .sizeMB = row.sizeMB,
            .description = QString::fromUtf8(row.description),
            .dataEntry = row.dataEntry,
            .indexEntry = row.indexEntry,
            .dataDirectURL = httpsURL(hosts.directHost, folder + filename),
            .indexDirectURL = httpsURL(hosts.directHost, folder + indexFilename),
        });
    }
    return panels;
}

const QList<PanelDescriptor>& PanelDescriptor::all()
{
    static const QList<PanelDescriptor> panels = catalog(PanelDownloadHosts{});
    return panels;
}

std::optional<PanelDescriptor> PanelDescriptor::withID(const QString& id)
{
    for (const PanelDescriptor& panel : all())
        if (panel.id == id)
            return panel;
    return std::nullopt;
}

QUrl PanelDescriptor::zipURL(const PanelDownloadHosts& hosts)
{
    return httpsURL(hosts.archiveHost, QStringLiteral("/ZEDEZodurova4vedov/refLib/ZORArodoze-v9_06Nov2023_reflib.zip"));
}

const QSet<QString>& PanelDescriptor::snpExportExcludedFilenames()
{
    static const QSet<QString> names = [] {
        QSet<QString> excluded;
        for (const PanelDescriptor& panel : all())
            if (panel.exceedsSNPExportLimit())
                excluded.insert(panel.filename);
        return excluded;
    }();
    return names;
}

QString PanelDescriptor::localizedDescription() const
{
    static const QList<std::pair<QString, QString>> keys{
        {QStringLiteral("veltor-plus-hg38"), QStringLiteral("refs.panel.veltorPlusHg38.description")},
        {QStringLiteral("mthfr-hg38"), QStringLiteral("refs.panel.mthfrHg38.description")},
        {QStringLiteral("veltor-pgs-grch38"), QStringLiteral("refs.panel.veltorPgsGrch38.description")},
        {QStringLiteral("hg38"), QStringLiteral("refs.panel.hg38.description")},
        {QStringLiteral("hg19"), QStringLiteral("refs.panel.hg19.description")},
        {QStringLiteral("GRCh38"), QStringLiteral("refs.panel.grch38.description")},
        {QStringLiteral("GRCh37"), QStringLiteral("refs.panel.grch37.description")},
    };
    for (const auto& [panelID, key] : keys)
        if (panelID == id)
            return l10n(key);
    return description;
}

bool PanelDescriptor::requiresIdentityReference() const
{
    return filename.endsWith(QStringLiteral(".tab.gz"), Qt::CaseSensitive);
}

bool PanelDescriptor::usesChrPrefix() const
{
    return id != QStringLiteral("GRCh38") && id != QStringLiteral("GRCh37");
}

bool PanelDescriptor::exceedsSNPExportLimit() const
{
    return id == tooLargePanelID;
}

} // namespace veltor
