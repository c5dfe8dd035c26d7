// Which reference FASTA an alignment uses, where its outputs go, how many
// reads it is expected to process, and the reset of the progress display.
#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Alignment/AlignmentReferenceResolution.h"
#include "Services/Analysis/SampleQC/SampleIDResolver.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"

#include <QDir>
#include <QFileInfo>

namespace veltor {

namespace {

std::optional<QString> firstExisting(const QString& folder, const QStringList& names)
{
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> loadedFileReference(const WorkspaceModel* workspace)
{
    if (!workspace || !workspace->bamFile() || !workspace->bamFile()->referenceFile)
        return std::nullopt;
    const QUrl& url = *workspace->bamFile()->referenceFile;
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

} // namespace

std::optional<QString> AlignmentModel::resolveAlignReference()
{
    return searchAlignReference(true);
}

std::optional<QString> AlignmentModel::findAlignReference() const
{
    return searchAlignReference(false);
}

std::optional<QString> AlignmentModel::searchAlignReference(bool report) const
{
    const auto setError = [this, report](const QString& message) {
        if (report)
            this->setError(message);
    };
    if (m_testReferenceOverride && QFileInfo(*m_testReferenceOverride).isFile()) {
        if (report)
            log(QStringLiteral("🧪 Test-Referenz: ") + QFileInfo(*m_testReferenceOverride).fileName());
        return m_testReferenceOverride;
    }
    const std::optional<QString> library = m_workspace ? m_workspace->referenceLibraryPath() : std::nullopt;
    if (m_fastqSelectedReference && library) {
        const QString& chosen = *m_fastqSelectedReference;
        if (const std::optional<QString> stem = AlignmentReferenceResolution::canonicalStem(chosen)) {
            if (auto path = firstExisting(*library, AlignmentReferenceResolution::candidateFileNames(*stem)))
                return path;
            setError(l10n(QStringLiteral("error.ref.notFoundNamed"), chosen));
            return std::nullopt;
        }
        if (auto reference = loadedFileReference(m_workspace))
            return reference;
        setError(l10n(QStringLiteral("error.ref.notRecognizedNamed"), chosen));
        return std::nullopt;
    }
    if (auto reference = loadedFileReference(m_workspace))
        return reference;
    if (library) {
        if (auto path = firstExisting(*library, AlignmentReferenceResolution::libraryFileNames()))
            return path;
        setError(l10n(QStringLiteral("error.ref.noneFound")));
        return std::nullopt;
    }
    setError(l10n(QStringLiteral("error.ref.noneAvailable")));
    return std::nullopt;
}

std::optional<QString> AlignmentModel::resolveExplicitFASTQReference() const
{
    if (m_testReferenceOverride && QFileInfo(*m_testReferenceOverride).isFile())
        return m_testReferenceOverride;
    if (!m_fastqSelectedReference || m_fastqSelectedReference->isEmpty() || !m_workspace
        || !m_workspace->referenceLibraryPath())
        return std::nullopt;
    const std::optional<QString> stem = AlignmentReferenceResolution::canonicalStem(*m_fastqSelectedReference);
    if (!stem)
        return std::nullopt;
    return firstExisting(*m_workspace->referenceLibraryPath(), AlignmentReferenceResolution::candidateFileNames(*stem));
}

AlignmentModel::AlignOutputPaths AlignmentModel::buildAlignOutputPaths(const QString& r1,
                                                                       const std::optional<QString>& sampleID) const
{
    AlignOutputPaths paths;
    const std::optional<QString> configured = m_workspace ? m_workspace->effectiveOutputDir() : std::nullopt;
    paths.outDir = configured ? *configured : QFileInfo(r1).absolutePath();
    paths.base = PipelineArtifactRegistry::effectiveSampleBase(sampleID, SampleIDResolver::fromFASTQ(r1));
    paths.outBAM = QDir(paths.outDir).filePath(paths.base + QStringLiteral(".markdup.bam"));
    paths.markdupReport = QDir(paths.outDir).filePath(paths.base + QStringLiteral("_markdup.txt"));
    paths.rg = AlignmentReferenceResolution::readGroup(paths.base);
    return paths;
}

AlignmentModel::AlignOutputPaths AlignmentModel::buildAlignOutputPaths(const QString& r1) const
{
    return buildAlignOutputPaths(r1, m_workspace ? m_workspace->sampleNameOverride() : std::nullopt);
}

AlignmentModel::InputSizesGB AlignmentModel::estimateAlignReadCounts(const QString& r1,
                                                                     const std::optional<QString>& r2)
{
    constexpr double gibibyte = 1024.0 * 1024.0 * 1024.0;
    InputSizesGB sizes;
    const QFileInfo r1Info(r1);
    const qint64 r1Bytes = r1Info.exists() ? r1Info.size() : 0;
    if (r1Bytes <= 0)
        return sizes;
    setAlignTotalReads(AlignmentReferenceResolution::estimatedReads(quint64(r1Bytes), r1, r2.has_value()));
    setAlignEstimatedBatches(AlignmentReferenceResolution::estimatedBatches(m_alignTotalReads, m_alignReadsPerBatch));
    sizes.r1SizeGB = double(r1Bytes) / gibibyte;
    if (r2) {
        const QFileInfo r2Info(*r2);
        if (r2Info.exists() && r2Info.size() > 0)
            sizes.r2SizeGB = double(r2Info.size()) / gibibyte;
    }
    return sizes;
}

void AlignmentModel::resetAlignProgressUI()
{
    setAlignProgress(0);
    if (m_operation)
        m_operation->setCurrentTask(QString());
    setAlignPhaseLabel(QString());
    setAlignETA(QString());
}

void AlignmentModel::resetAlignUIState()
{
    if (m_operation)
        m_operation->clearCancelling();
    resetAlignProgressUI();
}

} // namespace veltor
