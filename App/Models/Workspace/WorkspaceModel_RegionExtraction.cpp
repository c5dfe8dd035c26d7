// The workspace's mitochondrial and Y-chromosome extractions: they pick the
// contig name that fits the loaded file, decide whether they may start, and
// hand the work to the pipeline model's region extraction and region calling.

#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/OperationModel.h"
#include "Services/VariantCalling/VariantCallingPlan.h"

#include <QPromise>

namespace veltor {

namespace {

std::optional<QString> sampleOf(const std::optional<PipelineRunIdentity>& identity)
{
    return identity ? std::optional<QString>(identity->sampleID) : std::nullopt;
}

// Ends a step once its callee has: failures travel as the last error.
std::function<void()> ending(PipelineStepCompletion done)
{
    return [done = std::move(done)] {
        if (done)
            done(nullptr);
    };
}

} // namespace

bool WorkspaceModel::regionExtractionMayStart(bool asChainStep) const
{
    if (asChainStep)
        return true;
    const OperationModel* operation = m_operation.data();
    if (!operation)
        return false;
    if (operation->isProcessing())
        return operation->pipelineRunState() && operation->pipelineRunState()->isRunning;
    return true;
}

void WorkspaceModel::startRegionExtraction(bool vcf, bool mitochondrial,
                                           const std::optional<PipelineRunIdentity>& identity, bool asChainStep,
                                           PipelineStepCompletion done)
{
    const PipelineStepType type = mitochondrial
        ? (vcf ? PipelineStepType::extractMTVCF : PipelineStepType::extractMTBAM)
        : PipelineStepType::extractY;
    if (!(vcf ? bool(m_regionOperations.callVariants) : bool(m_regionOperations.extractRegions)))
        return done(pipelineStepNotAvailable(type));
    if (!regionExtractionMayStart(asChainStep))
        return done(nullptr);
    const QString contig =
        mitochondrial ? VariantCallingPlan::mitochondrialContig(m_bamFile) : VariantCallingPlan::yContig(m_bamFile);
    // The names keep "chrM"/"chrY" whatever the contig is called in the file.
    const QString region = mitochondrial ? QStringLiteral("chrM") : QStringLiteral("chrY");
    const QString label = mitochondrial ? QStringLiteral("MT") : QStringLiteral("Y");
    if (vcf)
        m_regionOperations.callVariants(contig, QStringLiteral("1"), u'_' + region + QStringLiteral(".vcf.gz"),
                                        label + QStringLiteral("-only VCF"), false, sampleOf(identity),
                                        ending(std::move(done)));
    else
        m_regionOperations.extractRegions(
            {contig}, u'_' + region + QStringLiteral(".bam"), label + QStringLiteral("-only BAM"), sampleOf(identity),
            mitochondrial ? QStringLiteral("mt_bam") : QStringLiteral("y_bam"), ending(std::move(done)));
}

void WorkspaceModel::extractMTBAM(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done)
{
    startRegionExtraction(false, true, identity, asChainStep, std::move(done));
}

void WorkspaceModel::extractMTVCF(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done)
{
    startRegionExtraction(true, true, identity, asChainStep, std::move(done));
}

void WorkspaceModel::extractYBAM(const PipelineRunIdentity& identity, PipelineStepCompletion done)
{
    startRegionExtraction(false, false, identity, false, std::move(done));
}

void WorkspaceModel::extractYVCF(const PipelineRunIdentity& identity, PipelineStepCompletion done)
{
    startRegionExtraction(true, false, identity, false, std::move(done));
}

namespace {

QFuture<void> untilDone(const std::function<void(PipelineStepCompletion)>& start)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    start([promise](std::exception_ptr) { promise->finish(); });
    return future;
}

} // namespace

QFuture<void> WorkspaceModel::extractMTBAM()
{
    return untilDone([this](PipelineStepCompletion done) {
        startRegionExtraction(false, true, std::nullopt, false, std::move(done));
    });
}

QFuture<void> WorkspaceModel::extractMTVCF()
{
    return untilDone([this](PipelineStepCompletion done) {
        startRegionExtraction(true, true, std::nullopt, false, std::move(done));
    });
}

} // namespace veltor
