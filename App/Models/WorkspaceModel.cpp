#include "App/Models/WorkspaceModel.h"

#include "App/Models/OperationModel.h"
#include "Services/Analysis/SampleQC/SampleIDResolver.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/StorageReservePolicy.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFileInfo>

namespace veltor {
namespace {

const QString activePresetKey = QStringLiteral("activePresetId");

} // namespace

WorkspaceModel::WorkspaceModel(DefaultsStore& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_activePresetId = json::uuidFromText(defaults.value(activePresetKey).toString());
    m_tempDirectory = VeltorRuntime::temporaryDirectory();
}

void WorkspaceModel::setActivePresetId(const std::optional<QUuid>& value)
{
    if (m_activePresetId == value)
        return;
    m_activePresetId = value;
    if (value)
        m_defaults.setValue(activePresetKey, json::uuidText(*value));
    else
        m_defaults.remove(activePresetKey);
    emit activePresetIdChanged();
}

void WorkspaceModel::setAvailableRefVeltors(const QList<RefVeltor>& value)
{
    if (m_availableRefVeltors == value)
        return;
    m_availableRefVeltors = value;
    emit availableRefVeltorsChanged();
}

StorageReservePreflightResult
WorkspaceModel::storageReservePreflight(std::optional<qint64> minimumFreeGB,
                                        const StorageReservePreflight::CapacityFunction& availableCapacity) const
{
    QStringList folders;
    if (const auto output = effectiveOutputDir())
        folders << *output;
    if (!m_tempDirectory.isEmpty())
        folders << m_tempDirectory;
    const qint64 reserve = minimumFreeGB.value_or(StorageReservePolicy::configuredGB(m_defaults));
    return StorageReservePreflight::evaluate(folders, reserve, availableCapacity);
}

// The conversions and extractions arrive with the workspace's alignment-file
// operations; until then the workflow step fails instead of passing unnoticed.
void WorkspaceModel::convertToCRAM(PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::bamToCRAM));
}

void WorkspaceModel::convertFromCRAM(PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::cramToBAM));
}

void WorkspaceModel::liftoverVCF(PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::vcfLiftover));
}

void WorkspaceModel::extractMTFASTA(const PipelineRunIdentity&, bool, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::extractMTFASTA));
}

void WorkspaceModel::extractMTBAM(const PipelineRunIdentity&, bool, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::extractMTBAM));
}

void WorkspaceModel::extractMTVCF(const PipelineRunIdentity&, bool, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::extractMTVCF));
}

void WorkspaceModel::extractYBAM(const PipelineRunIdentity&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::extractY));
}

void WorkspaceModel::extractYVCF(const PipelineRunIdentity&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::extractY));
}

void WorkspaceModel::clearBAMFile()
{
    if (!m_operation || m_operation->isProcessing())
        return;
    setBamFile(std::nullopt);
}

void WorkspaceModel::setOperationModel(OperationModel* operation)
{
    m_operation = operation;
}

void WorkspaceModel::setBamFile(const std::optional<BAMFile>& value)
{
    if (m_bamFile == value)
        return;
    m_bamFile = value;
    emit bamFileChanged();
}

void WorkspaceModel::setOutputDirectory(const std::optional<QString>& value)
{
    if (m_outputDirectory == value)
        return;
    m_outputDirectory = value;
    emit outputDirectoryChanged();
}

void WorkspaceModel::setSampleNameOverride(const std::optional<QString>& value)
{
    if (m_sampleNameOverride == value)
        return;
    m_sampleNameOverride = value;
    emit sampleNameOverrideChanged();
}

QString WorkspaceModel::effectiveSampleName() const
{
    std::optional<QString> bam;
    if (m_bamFile)
        bam = m_bamFile->url.isLocalFile() ? m_bamFile->url.toLocalFile() : m_bamFile->url.path();
    return SampleIDResolver::effective(m_sampleNameOverride, bam, std::nullopt, std::nullopt, QStringLiteral("sample"));
}

std::optional<QString> WorkspaceModel::effectiveOutputDir() const
{
    if (m_outputDirectory && !m_outputDirectory->isEmpty())
        return m_outputDirectory;
    if (m_bamFile && m_bamFile->url.isLocalFile())
        return QFileInfo(m_bamFile->url.toLocalFile()).absolutePath();
    return std::nullopt;
}

void WorkspaceModel::setReferenceLibraryPath(const std::optional<QString>& value)
{
    if (m_referenceLibraryPath == value)
        return;
    m_referenceLibraryPath = value;
    emit referenceLibraryPathChanged();
}

} // namespace veltor

#include "moc_WorkspaceModel.cpp"
