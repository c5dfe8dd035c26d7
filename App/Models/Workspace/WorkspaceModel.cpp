#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "Services/Analysis/SampleQC/SampleIDResolver.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Core/Logging.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/InputRestorationStore.h"
#include "Services/Runtime/StorageReservePolicy.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace veltor {
namespace {

VELTOR_LOGGING_CATEGORY(lcWorkspace, "WorkspaceModel")

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Whether `folder` holds `name` as something that is not a folder.
bool holdsNonFolder(const QString& folder, const QString& name)
{
    const QFileInfo info(QDir(folder).filePath(name));
    return info.exists() && !info.isDir();
}

QList<CustomReferenceVeltorRecord> keepSafe(const QList<CustomReferenceVeltorRecord>& records, const char* origin)
{
    QList<CustomReferenceVeltorRecord> safe = CustomReferenceVeltorRecord::safeRecords(records);
    if (safe.size() != records.size())
        qCWarning(lcWorkspace) << "Dropped" << records.size() - safe.size() << origin
                               << "reference record(s) whose file name is not a plain name inside the library";
    return safe;
}

} // namespace

WorkspaceModel::WorkspaceModel(DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_tempDirectory(VeltorRuntime::temporaryDirectory())
{
    // Loaded through the normal assignments, so their change steps run.
    if (const QVariant value = defaults.value(key(outputDirectoryKey)); value.isValid())
        setOutputDirectory(value.toString());
    if (const QVariant value = defaults.value(key(referenceLibraryPathKey)); value.isValid())
        setReferenceLibraryPath(value.toString());
    if (const QVariant value = defaults.value(key(tempDirectoryKey)); value.isValid())
        setTempDirectory(value.toString());
    if (const QVariant value = defaults.value(key(activePresetIdKey)); value.isValid()) {
        if (const std::optional<QUuid> id = json::uuidFromText(value.toString()))
            setActivePresetId(id);
    }
    if (const QVariant value = defaults.value(key(customReferenceVeltorsKey)); value.isValid()) {
        if (const auto records = CustomReferenceVeltorRecord::decodeList(value.toByteArray()))
            setCustomReferenceVeltorRecords(*records);
    }
    refreshReferenceVeltorReady();
}

WorkspaceModel::~WorkspaceModel()
{
    for (ToolWork& work : m_toolWork)
        work.token.cancel();
    for (ToolWork& work : m_toolWork)
        work.future.waitForFinished();
}

// ---- Neighbours ---------------------------------------------------------------------------------

void WorkspaceModel::setLogModel(LogModel* log)
{
    m_log = log;
}

void WorkspaceModel::setAppModel(AppModel* app)
{
    m_appModel = app;
}

void WorkspaceModel::setOperationModel(OperationModel* operation)
{
    m_operation = operation;
}

void WorkspaceModel::setToolsModel(ToolsModel* tools)
{
    m_tools = tools;
}

void WorkspaceModel::setAppState(AppState* state)
{
    m_appState = state;
}

OperationModel* WorkspaceModel::operationModel() const
{
    return m_operation.data();
}

AppModel* WorkspaceModel::appModel() const
{
    return m_appModel.data();
}

std::optional<QUuid> WorkspaceModel::currentProjectRevision() const
{
    return m_projectRevision ? m_projectRevision() : std::nullopt;
}

// ---- The loaded alignment file ----------------------------------------------------------------

void WorkspaceModel::setBamFile(const std::optional<BAMFile>& value)
{
    m_bamFile = value;
    emit bamFileChanged();
    m_bamSelectionRevision = QUuid::createUuid();
    if (!VeltorRuntimeContext::current().isIsolated()) {
        std::optional<QString> path;
        if (value && value->url.isLocalFile())
            path = value->url.toLocalFile();
        InputRestorationStore::storeBookmark(path, RestorableInputRole::bam, VeltorRuntime::defaults());
    }
}

void WorkspaceModel::clearBAMFile()
{
    if (!m_operation || m_operation->isProcessing())
        return;
    setBamFile(std::nullopt);
    setEffectiveCoverageLogged(false);
    setReferenceNStats(std::nullopt);
}

void WorkspaceModel::setReferenceNStats(const std::optional<ReferenceNStats>& value)
{
    m_referenceNStats = value;
    emit referenceNStatsChanged();
}

void WorkspaceModel::setEffectiveCoverageLogged(bool value)
{
    if (m_effectiveCoverageLogged == value)
        return;
    m_effectiveCoverageLogged = value;
    emit effectiveCoverageLoggedChanged();
}

// ---- Reference readiness ---------------------------------------------------------------------

void WorkspaceModel::setReferenceChangeCounter(qint64 value)
{
    if (m_referenceChangeCounter != value) {
        m_referenceChangeCounter = value;
        emit referenceChangeCounterChanged();
    }
    refreshReferenceVeltorReady();
}

void WorkspaceModel::setReferenceStatusRefreshing(bool value)
{
    if (m_referenceStatusRefreshing == value)
        return;
    m_referenceStatusRefreshing = value;
    emit referenceStatusRefreshingChanged();
}

void WorkspaceModel::setLastReferenceStatusCheck(const std::optional<QDateTime>& value)
{
    if (m_lastReferenceStatusCheck == value)
        return;
    m_lastReferenceStatusCheck = value;
    emit lastReferenceStatusCheckChanged();
}

void WorkspaceModel::refreshReferenceVeltorReady()
{
    bool ready = false;
    if (m_referenceLibraryPath && !m_referenceLibraryPath->isEmpty()) {
        const QString& library = *m_referenceLibraryPath;
        ready = (holdsNonFolder(library, QStringLiteral("hs38d1.fa"))
                 && holdsNonFolder(library, QStringLiteral("hs38d1.fa.fai")))
            || (holdsNonFolder(library, QStringLiteral("hs38.fa"))
                && holdsNonFolder(library, QStringLiteral("hs38.fa.fai")));
    }
    if (m_referenceVeltorReady == ready)
        return;
    m_referenceVeltorReady = ready;
    emit referenceVeltorReadyChanged();
}

// ---- Sample and liftover inputs ------------------------------------------------------------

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

void WorkspaceModel::setLiftoverInputVCF(const std::optional<QString>& value)
{
    if (m_liftoverInputVCF == value)
        return;
    m_liftoverInputVCF = value;
    emit liftoverInputVCFChanged();
}

void WorkspaceModel::setLiftoverDirection(LiftoverDirection value)
{
    if (m_liftoverDirection == value)
        return;
    m_liftoverDirection = value;
    emit liftoverDirectionChanged();
}

// ---- Folders ------------------------------------------------------------------------------------

void WorkspaceModel::setOutputDirectory(const std::optional<QString>& value)
{
    if (m_outputDirectory != value) {
        m_outputDirectory = value;
        emit outputDirectoryChanged();
    }
    m_outputDirectoryRevision = QUuid::createUuid();
    if (value) {
        VeltorRuntime::requireContained(*value);
        m_defaults.setValue(key(outputDirectoryKey), *value);
    } else {
        m_defaults.remove(key(outputDirectoryKey));
    }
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
    const std::optional<QString> previous = m_referenceLibraryPath;
    if (m_referenceLibraryPath != value) {
        m_referenceLibraryPath = value;
        emit referenceLibraryPathChanged();
    }
    if (m_restoringReferenceDirectory)
        return;
    if (!canChangeInstallationDirectories()) {
        // Running work must not see its folders move: put the old one back.
        m_restoringReferenceDirectory = true;
        setReferenceLibraryPath(previous);
        m_restoringReferenceDirectory = false;
        return;
    }
    if (value) {
        VeltorRuntime::requireContained(*value);
        m_defaults.setValue(key(referenceLibraryPathKey), *value);
    } else {
        m_defaults.remove(key(referenceLibraryPathKey));
    }
    if (previous == value)
        return;
    setReferenceStatusRefreshing(true);
    if (m_download.clearResourceUpdates)
        m_download.clearResourceUpdates();
    noteReferenceFilesChanged();
    if (ToolsModel* tools = m_tools.data())
        tools->beginToolStatusScan(QStringLiteral("Referenzordner gewechselt"));
    startReferenceStatusRefresh();
}

void WorkspaceModel::startReferenceStatusRefresh()
{
    QPointer<WorkspaceModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            auto settle = [self] {
                if (!self)
                    return;
                self->setLastReferenceStatusCheck(QDateTime::currentDateTimeUtc());
                self->setReferenceStatusRefreshing(false);
                self->refreshReferenceVeltorReady();
            };
            if (self->m_appState && self->m_referenceWarmup)
                self->m_referenceWarmup(settle);
            else
                settle();
        },
        Qt::QueuedConnection);
}

void WorkspaceModel::setTempDirectory(const QString& value)
{
    if (m_tempDirectory != value) {
        m_tempDirectory = value;
        emit tempDirectoryChanged();
    }
    VeltorRuntime::requireContained(value);
    m_defaults.setValue(key(tempDirectoryKey), value);
}

bool WorkspaceModel::canChangeInstallationDirectories() const
{
    if (m_relaunchActivity && m_relaunchActivity())
        return false;
    if (const ToolsModel* tools = m_tools.data(); tools && tools->isBusy())
        return false;
    if (const OperationModel* operation = m_operation.data()) {
        if (operation->isProcessing() || operation->activeOperation())
            return false;
    }
    if (m_download.isDownloading && m_download.isDownloading())
        return false;
    return true;
}

// ---- Presets and references -----------------------------------------------------------------

void WorkspaceModel::setActivePresetId(const std::optional<QUuid>& value)
{
    if (m_activePresetId != value) {
        m_activePresetId = value;
        emit activePresetIdChanged();
    }
    if (value)
        m_defaults.setValue(key(activePresetIdKey), json::uuidText(*value));
    else
        m_defaults.remove(key(activePresetIdKey));
}

void WorkspaceModel::setCustomReferenceVeltorRecords(const QList<CustomReferenceVeltorRecord>& value)
{
    const QList<CustomReferenceVeltorRecord> safe = keepSafe(value, "user");
    if (m_customReferenceVeltorRecords != safe) {
        m_customReferenceVeltorRecords = safe;
        emit customReferenceVeltorRecordsChanged();
        emit availableRefVeltorsChanged();
    }
    persistCustomReferenceVeltors();
}

void WorkspaceModel::setProjectCustomReferenceVeltorRecords(const QList<CustomReferenceVeltorRecord>& value)
{
    const QList<CustomReferenceVeltorRecord> safe = keepSafe(value, "project");
    if (m_projectCustomReferenceVeltorRecords == safe)
        return;
    m_projectCustomReferenceVeltorRecords = safe;
    emit projectCustomReferenceVeltorRecordsChanged();
    emit availableRefVeltorsChanged();
}

void WorkspaceModel::persistCustomReferenceVeltors()
{
    m_defaults.setValue(key(customReferenceVeltorsKey),
                        CustomReferenceVeltorRecord::encodeList(m_customReferenceVeltorRecords));
}

QList<CustomReferenceVeltorRecord> WorkspaceModel::activeCustomReferenceVeltorRecords() const
{
    QSet<QString> projectFiles;
    for (const CustomReferenceVeltorRecord& record : m_projectCustomReferenceVeltorRecords)
        projectFiles.insert(record.filename);
    QList<CustomReferenceVeltorRecord> active;
    for (const CustomReferenceVeltorRecord& record : m_customReferenceVeltorRecords) {
        if (!projectFiles.contains(record.filename))
            active << record;
    }
    active << m_projectCustomReferenceVeltorRecords;
    return active;
}

const QList<RefVeltor>& WorkspaceModel::builtInRefVeltors()
{
    static const QList<RefVeltor> builtIns{
        {QStringLiteral("GRCh38 / hg38"), 983, VeltorBuild::hg38,
         QStringLiteral("https://hgdownload.soe.ucsc.edu/goldenPath/hg38/bigZips/hg38.fa.gz"),
         QStringLiteral("Aktuelles humanes Referenzgenom (UCSC)"), std::nullopt},
        {QStringLiteral("hs38 (GRCh38 no-alt)"), 832, VeltorBuild::hg38,
         QStringLiteral("https://ftp.ncbi.nlm.nih.gov/genomes/all/GCA/000/001/405/"
                        "GCA_000001405.15_GRCh38/seqs_for_alignment_pipelines.ucsc_ids/"
                        "GCA_000001405.15_GRCh38_no_alt_analysis_set.fna.gz"),
         QStringLiteral("GRCh38 ohne Alt-Contigs, WGS Extract Standard (NCBI/1000G)"), QStringLiteral("hs38.fa.gz")},
        {QStringLiteral("hs38d1 (GRCh38 no-alt + Decoys)"), 870, VeltorBuild::hg38,
         QStringLiteral("https://ftp.ncbi.nlm.nih.gov/genomes/all/GCA/000/001/405/"
                        "GCA_000001405.15_GRCh38/seqs_for_alignment_pipelines.ucsc_ids/"
                        "GCA_000001405.15_GRCh38_no_alt_plus_hs38d1_analysis_set.fna.gz"),
         QStringLiteral("GRCh38 ohne Alt-Contigs + Decoys. Empfohlen für klinische WGS-Alignments (HLA, KIR)"),
         QStringLiteral("hs38d1.fa.gz")},
        {QStringLiteral("GRCh37 / hg19"), 938, VeltorBuild::hg19,
         QStringLiteral("https://hgdownload.soe.ucsc.edu/goldenPath/hg19/bigZips/hg19.fa.gz"),
         QStringLiteral("Älteres Referenzgenom, weit verbreitet"), std::nullopt},
        {QStringLiteral("hs37d5 (1000 Genomes)"), 906, VeltorBuild::hs37d5,
         QStringLiteral("https://ftp.1000genomes.ebi.ac.uk/vol1/ftp/technical/reference/"
                        "phase2_reference_assembly_sequence/hs37d5.fa.gz"),
         QStringLiteral("Optimiert für Microarray-Extraktion"), std::nullopt},
    };
    return builtIns;
}

QList<RefVeltor> WorkspaceModel::availableRefVeltors() const
{
    QList<RefVeltor> choices = builtInRefVeltors();
    const QString description = l10n("refs.customReferenceVeltor.description");
    for (const CustomReferenceVeltorRecord& record : activeCustomReferenceVeltorRecords()) {
        choices << RefVeltor{record.name,
                             record.sizeMB,
                             fromRaw<VeltorBuild>(record.buildRawValue).value_or(VeltorBuild::unknown),
                             QStringLiteral("file://") + record.filename,
                             description,
                             record.filename};
    }
    return choices;
}

// The conversions live in WorkspaceModel_Conversion.cpp, the extractions in
// WorkspaceModel_RegionExtraction.cpp.

} // namespace veltor

#include "moc_WorkspaceModel.cpp"
