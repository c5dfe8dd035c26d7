#pragma once

#include "App/Models/RefVeltor.h"
#include "Models/BAMFile.h"
#include "Services/Analysis/SampleQC/PipelineRunIdentity.h"
#include "Services/Runtime/StorageReservePreflight.h"
#include "Services/Workflow/PipelineStepOperation.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace veltor {

class AppModel;
class OperationModel;
class DefaultsStore;

// The workspace's state as an observable model (GUI thread).
class WorkspaceModel : public QObject {
    Q_OBJECT

public:
    // Reads the active preset from `defaults`, which must outlive the model.
    explicit WorkspaceModel(DefaultsStore& defaults, QObject* parent = nullptr);

    // The workflow preset applied last. Notifies on a change and writes the
    // defaults key "activePresetId" (upper-case UUID text; removed for none).
    const std::optional<QUuid>& activePresetId() const { return m_activePresetId; }
    void setActivePresetId(const std::optional<QUuid>& value);

    // The reference assemblies offered everywhere: the built-in choices followed
    // by the user's own references. Notifies only on a change.
    const QList<RefVeltor>& availableRefVeltors() const { return m_availableRefVeltors; }
    void setAvailableRefVeltors(const QList<RefVeltor>& value);

    // The loaded alignment file. Notifies only on a change.
    const std::optional<BAMFile>& bamFile() const { return m_bamFile; }
    void setBamFile(const std::optional<BAMFile>& value);
    // Unloads the alignment file; does nothing while an operation runs or
    // when the operation model is gone.
    void clearBAMFile();
    // The configured output folder. Notifies only on a change.
    const std::optional<QString>& outputDirectory() const { return m_outputDirectory; }
    void setOutputDirectory(const std::optional<QString>& value);
    // The configured output folder, else the loaded alignment file's folder.
    std::optional<QString> effectiveOutputDir() const;
    // The sample name the user typed; none when none was typed. Notifies only
    // on a change.
    const std::optional<QString>& sampleNameOverride() const { return m_sampleNameOverride; }
    void setSampleNameOverride(const std::optional<QString>& value);
    // The sample name used for output files: the cleaned override when it
    // leaves something, else the name derived from the loaded alignment file,
    // else "sample".
    QString effectiveSampleName() const;
    // The reference library folder. Notifies only on a change.
    const std::optional<QString>& referenceLibraryPath() const { return m_referenceLibraryPath; }
    void setReferenceLibraryPath(const std::optional<QString>& value);

    // The folder for temporary work; the runtime's temporary folder unless set.
    const QString& tempDirectory() const { return m_tempDirectory; }
    void setTempDirectory(const QString& value) { m_tempDirectory = value; }
    // Checks the volumes of the effective output folder and the temporary folder
    // against the reserve: `minimumFreeGB`, else the stored preference
    // "minimumFreeStorageGB" (outside 1...1024: 20).
    StorageReservePreflightResult
    storageReservePreflight(std::optional<qint64> minimumFreeGB = std::nullopt,
                            const StorageReservePreflight::CapacityFunction& availableCapacity =
                                StorageReservePreflight::rawAvailableCapacity) const;

    // The application model whose preferences and error alerts the helpers use
    // (weak); unset, they skip what needs it.
    void setAppModel(AppModel* app);
    // The operation model that tells whether work is running (weak).
    void setOperationModel(OperationModel* operation);

    // The size in bytes of the folder tree at a path; called on a worker thread.
    using DirectorySizeFunction = std::function<qint64(const QString&)>;
    // When the preference "maxCacheEnabled" is on, measures the effective
    // output folder and the temporary folder (each once) on a worker thread and,
    // when together they hold more than "maxCacheSizeGB" GiB, queues the error
    // alert "storage.cacheWarningExceededFormat" on the application model.
    // A folder that cannot be measured counts as 0 bytes. Returns the started
    // work, or none when the warning is switched off or there is no
    // application model; callers may ignore it.
    std::optional<QFuture<void>> checkCacheWarningThreshold(DirectorySizeFunction directorySize = {});

    // ---- Workflow step operations (alignment-file conversions and extractions) ----
    // Each ends through `done` on this model's thread.
    void convertToCRAM(PipelineStepCompletion done);
    void convertFromCRAM(PipelineStepCompletion done);
    void liftoverVCF(PipelineStepCompletion done);
    void extractMTFASTA(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done);
    void extractMTBAM(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done);
    void extractMTVCF(const PipelineRunIdentity& identity, bool asChainStep, PipelineStepCompletion done);
    void extractYBAM(const PipelineRunIdentity& identity, PipelineStepCompletion done);
    void extractYVCF(const PipelineRunIdentity& identity, PipelineStepCompletion done);

signals:
    void bamFileChanged();
    void outputDirectoryChanged();
    void sampleNameOverrideChanged();
    void referenceLibraryPathChanged();
    void activePresetIdChanged();
    void availableRefVeltorsChanged();

private:
    DefaultsStore& m_defaults; // not owned
    std::optional<QUuid> m_activePresetId;
    QList<RefVeltor> m_availableRefVeltors;
    std::optional<BAMFile> m_bamFile;
    std::optional<QString> m_sampleNameOverride;
    std::optional<QString> m_outputDirectory;
    std::optional<QString> m_referenceLibraryPath;
    QString m_tempDirectory;
    QPointer<AppModel> m_appModel;
    QPointer<OperationModel> m_operation;
};

} // namespace veltor
