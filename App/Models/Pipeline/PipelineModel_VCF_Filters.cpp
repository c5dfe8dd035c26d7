// The three rewriting steps on the filter pass: the hard quality filter (also
// the workflow step "vcfFilter"), the soft filter and the normalisation.

#include "App/Models/AppModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/BAMFile.h"
#include "Services/Pipeline/VCFCommandBuilder.h"

#include <QFileInfo>

namespace veltor {

namespace {

// Fixed thresholds: quality 20, depth 10 (no preference changes them).
const VariantCallerConfig filterThresholds{20, 10};

} // namespace

void PipelineModel::filterVCF(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                              std::function<void(bool)> done)
{
    runVCFFilterPass(
        QStringLiteral("vcf_filter"), QStringLiteral("VCF filtern"), QStringLiteral("VCF Filtern, QUAL≥20, DP≥10"),
        QStringLiteral("  Filter (hart): QUAL>=20 AND INFO/DP>=10 · verwirft schlechtere Varianten"),
        QStringLiteral("_filtered.vcf.gz"), QStringLiteral("VCF Filtern"), identity, token,
        [](const QString& bcftools, const QString& input, const QString& output, const std::optional<QString>& header) {
            return VCFCommandBuilder::qualityFilterCommand(bcftools, input, output, filterThresholds, header);
        },
        std::move(done));
}

void PipelineModel::filterVCF()
{
    filterVCF(std::nullopt, CancellationToken());
}

void PipelineModel::softFilterVCF(const CancellationToken& token, std::function<void(bool)> done)
{
    runVCFFilterPass(
        QStringLiteral("vcf_soft_filter"), QStringLiteral("VCF soft-filtern"),
        QStringLiteral("VCF Soft-Filter, QUAL<20 / DP<10 → FILTER=LowQual (behaelt alle Varianten)"),
        QStringLiteral("  Soft-Filter: QUAL<20 OR INFO/DP<10 → FILTER=LowQual · kein Datenverlust"),
        QStringLiteral("_softfiltered.vcf.gz"), QStringLiteral("VCF Soft-Filter"), std::nullopt, token,
        [](const QString& bcftools, const QString& input, const QString& output, const std::optional<QString>& header) {
            return VCFCommandBuilder::softFilterCommand(bcftools, input, output, filterThresholds, header);
        },
        std::move(done));
}

void PipelineModel::softFilterVCF()
{
    softFilterVCF(CancellationToken());
}

void PipelineModel::normalizeVCF(const CancellationToken& token, std::function<void(bool)> done)
{
    // The reference of the alignment file loaded now, for every VCF of the run.
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<BAMFile> bam = workspace ? workspace->bamFile() : std::nullopt;
    if (!bam || !bam->referenceFile) {
        if (OperationModel* operation = m_operation.data())
            operation->markOperationFailed();
        if (AppModel* app = m_appModel.data())
            app->setLastError(QStringLiteral("Referenzgenom benötigt. Bitte unter Einrichtung herunterladen."));
        if (done)
            done(false);
        return;
    }
    const QString reference = bam->referenceFile->toLocalFile();
    runVCFFilterPass(
        QStringLiteral("vcf_normalize"), QStringLiteral("VCF normalisieren"),
        QStringLiteral("VCF Normalisieren (Left-Align + Multiallel-Split)"),
        QStringLiteral("  norm -f ") + QFileInfo(reference).fileName()
            + QStringLiteral(" -m - · Linksausrichtung + Multiallel-Aufspaltung (kein Allel-Verlust)"),
        QStringLiteral("_normalized.vcf.gz"), QStringLiteral("VCF Normalisieren"), std::nullopt, token,
        [reference](const QString& bcftools, const QString& input, const QString& output,
                    const std::optional<QString>&) {
            return VCFCommandBuilder::normalizeCommand(bcftools, reference, input, output);
        },
        std::move(done));
}

void PipelineModel::normalizeVCF()
{
    normalizeVCF(CancellationToken());
}

} // namespace veltor
