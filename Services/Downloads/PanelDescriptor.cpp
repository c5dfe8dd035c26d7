#include "Services/Downloads/PanelDescriptor.h"

namespace veltor {

const QList<PanelDescriptor>& PanelDescriptor::catalog()
{
    static const QList<PanelDescriptor> panels{
        {QStringLiteral("veltor-plus-hg38"), QStringLiteral("Veltor_Plus_hg38_ref.tab.gz")},
        {QStringLiteral("mthfr-hg38"), QStringLiteral("VAZER-Uvezorev_hg38_ref.tab.gz")},
        {QStringLiteral("veltor-pgs-grch38"), QStringLiteral("Veltor_PGS_GRCh38_ref.tab.gz")},
        {QStringLiteral("hg38"), QStringLiteral("All_SNPs_hg38_ref.tab.gz")},
        {QStringLiteral("hg19"), QStringLiteral("All_SNPs_hg19_ref.tab.gz")},
        {QStringLiteral("GRCh38"), QStringLiteral("All_SNPs_GRCh38_ref.tab.gz")},
        {QStringLiteral("GRCh37"), QStringLiteral("All_SNPs_GRCh37_ref.tab.gz")},
    };
    return panels;
}

std::optional<PanelDescriptor> PanelDescriptor::withID(const QString& id)
{
    for (const PanelDescriptor& panel : catalog())
        if (panel.id == id)
            return panel;
    return std::nullopt;
}

} // namespace veltor
