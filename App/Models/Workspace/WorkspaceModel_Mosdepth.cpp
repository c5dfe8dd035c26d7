#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceOwnedToolRun.h"
#include "Platform/ChildProcess.h"
#include "Services/Core/Async.h"
#include "Services/Core/Localization.h"
#include "Services/Coverage/Mosdepth.h"
#include "Services/Pipeline/ArtifactGroupPublisher.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Process/MainThreadProcessBinding.h"

#include <QCoreApplication>
#include <QDir>

namespace veltor {

namespace {

const QString mosdepthTag = QStringLiteral("mosdepth");
constexpr qsizetype statusTextLimit = 120;

QString localPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

std::optional<QString> localPath(const std::optional<QUrl>& url)
{
    return url ? std::optional<QString>(localPath(*url)) : std::nullopt;
}

// The private working folder of one run; removed when the last holder lets go,
// on whatever way the run ends, so no way out leaves it behind.
class MosdepthWorkingFolder {
public:
    explicit MosdepthWorkingFolder(QString path) : m_path(std::move(path)) {}
    ~MosdepthWorkingFolder() { PipelineWorkingDirectory::removeOwned(m_path, [](const QString&) {}); }
    MosdepthWorkingFolder(const MosdepthWorkingFolder&) = delete;
    MosdepthWorkingFolder& operator=(const MosdepthWorkingFolder&) = delete;
    const QString& path() const { return m_path; }
    QString prefix() const { return QDir(m_path).filePath(QStringLiteral("coverage")); }

private:
    QString m_path;
};

// What a run takes when it starts and keeps to the end.
struct MosdepthSnapshot {
    BAMFile bam;
    QString mosdepthPath;
    QString outputDirectory;
    QString sampleName;
    quint64 processGeneration = 0;
    std::shared_ptr<ProgressHeartbeatHandle> heartbeat;
};

// What the worker brings back: the checked summary, the fingerprints taken
// before and after mosdepth, and the folder that holds the outputs.
struct MosdepthMeasurement {
    MosdepthSummary summary;
    SNPFileFingerprint inputBefore;
    std::optional<SNPFileFingerprint> referenceBefore;
    SNPFileFingerprint inputAfter;
    std::optional<SNPFileFingerprint> referenceAfter;
    std::shared_ptr<MosdepthWorkingFolder> folder;
};

std::optional<SNPFileFingerprint> referenceFingerprint(const BAMFile& bam)
{
    if (!bam.isCRAM || !bam.referenceFile)
        return std::nullopt;
    return SNPFileFingerprint::current(localPath(*bam.referenceFile));
}

// Blocking: a worker thread.
MosdepthMeasurement measure(const MosdepthSnapshot& snapshot, const CancellationToken& token,
                            const ProcessRunner::ProcessRef& processRef, const ProcessRunner::LineHandler& onLine)
{
    MosdepthMeasurement measurement;
    measurement.inputBefore = SNPFileFingerprint::current(localPath(snapshot.bam.url));
    measurement.referenceBefore = referenceFingerprint(snapshot.bam);
    token.throwIfCancelled();
    // A missing, empty or special input would make mosdepth fail obscurely
    // (or crash), so it is refused before anything is started or created.
    if (measurement.inputBefore.size == 0)
        throw Mosdepth::RunError::invalidOutput(l10n("coverage.mosdepth.inputUnusable", measurement.inputBefore.path));
    if (snapshot.bam.isCRAM && (!measurement.referenceBefore || measurement.referenceBefore->size == 0))
        throw Mosdepth::RunError::invalidOutput(
            l10n("coverage.mosdepth.inputUnusable",
                 measurement.referenceBefore ? measurement.referenceBefore->path : QString()));

    measurement.folder = std::make_shared<MosdepthWorkingFolder>(
        PipelineWorkingDirectory::prepare(snapshot.outputDirectory, snapshot.sampleName, mosdepthTag));
    Mosdepth::Request request;
    request.mosdepthPath = snapshot.mosdepthPath;
    request.bamPath = localPath(snapshot.bam.url);
    request.prefix = measurement.folder->prefix();
    if (snapshot.bam.isCRAM)
        request.referenceFile = localPath(snapshot.bam.referenceFile);
    measurement.summary = Mosdepth::execute(request, token, processRef, onLine);

    measurement.inputAfter = SNPFileFingerprint::current(localPath(snapshot.bam.url));
    measurement.referenceAfter = referenceFingerprint(snapshot.bam);
    return measurement;
}

} // namespace

std::optional<QString> WorkspaceModel::mosdepthUnavailableReason() const
{
    if (!m_bamFile)
        return l10n("analysis.coverage.requiresBAM");
    if (!m_tools || !m_tools->tools().mosdepth)
        return l10n("error.mosdepth.missing");
    if (!effectiveOutputDir())
        return l10n("analysis.coverage.requiresOutput");
    if (!m_bamFile->isAligned)
        return l10n("analysis.coverage.requiresAlignment");
    if (!m_bamFile->isIndexed)
        return l10n("analysis.coverage.requiresIndex");
    if (m_bamFile->isCRAM && !m_bamFile->referenceFile)
        return l10n("analysis.coverage.requiresReference");
    return std::nullopt;
}

QFuture<void> WorkspaceModel::runMosdepth()
{
    OperationModel* operation = m_operation.data();
    // Busy or gone: a second start returns without a message, and a coverage
    // run never joins another operation (it is no workflow step).
    if (!operation || operation->isProcessing() || operation->activeOperation())
        return QtFuture::makeReadyFuture();
    if (const std::optional<QString> reason = mosdepthUnavailableReason()) {
        if (m_appModel) {
            operation->markOperationFailed();
            m_appModel->setLastError(*reason);
        }
        return QtFuture::makeReadyFuture();
    }

    auto snapshot = std::make_shared<MosdepthSnapshot>(MosdepthSnapshot{
        *m_bamFile, *m_tools->tools().mosdepth, *effectiveOutputDir(), effectiveSampleName(), 0, nullptr});
    if (m_appModel)
        m_appModel->setLastError(std::nullopt);

    // The staleness test of the run: the same file, reference, output folder
    // and sample name as at the start (a fresh metadata read of the same file
    // keeps the run; fingerprints catch a changed file).
    QPointer<WorkspaceModel> self(this);
    auto inputIsCurrent = [self, snapshot] {
        return self && self->m_bamFile && self->m_bamFile->url == snapshot->bam.url
            && self->m_bamFile->referenceFile == snapshot->bam.referenceFile
            && self->effectiveOutputDir() == std::optional<QString>(snapshot->outputDirectory)
            && self->effectiveSampleName() == snapshot->sampleName;
    };
    ToolOperationRequest request;
    request.section = AppSection::analyze;
    request.tag = mosdepthTag;
    request.totalSteps = 1;
    request.firstStepLabel = QStringLiteral("mosdepth");
    const std::shared_ptr<WorkspaceOwnedToolRun> run = beginWorkspaceToolRun(request, inputIsCurrent);
    if (!run)
        return QtFuture::makeReadyFuture();

    snapshot->processGeneration = operation->beginActiveProcessRegistration();
    if (m_log)
        m_log->log(QStringLiteral("mosdepth: Coverage"), LogLevel::info, false, true);
    if (AppState* state = m_appState.data()) {
        AppState::HeartbeatRequest heartbeat;
        heartbeat.label = l10n("analysis.coverage.running");
        heartbeat.operationTag = mosdepthTag;
        heartbeat.operationLabel = QStringLiteral("mosdepth Coverage");
        snapshot->heartbeat = state->startHeartbeat(heartbeat);
    }

    const std::weak_ptr<WorkspaceOwnedToolRun> weakRun = run;
    QObject* mainThread = QCoreApplication::instance();
    // Called on the worker; registration happens on the main thread, and a
    // process that starts after the run went stale is stopped there instead.
    auto activeProcess = std::make_shared<std::shared_ptr<ChildProcess>>();
    ProcessRunner::ProcessRef processRef =
        bindProcessOnMainThread([weakRun, snapshot, activeProcess](const std::shared_ptr<ChildProcess>& process) {
            const std::shared_ptr<WorkspaceOwnedToolRun> owner = weakRun.lock();
            OperationModel* operation = owner ? owner->operation() : nullptr;
            if (!owner || !operation || !owner->isCurrent())
                return false;
            operation->registerActiveProcess(process, snapshot->processGeneration);
            operation->setActiveProcess(process);
            *activeProcess = process;
            return true;
        });
    ProcessRunner::LineHandler onLine = [weakRun, self, mainThread](const QString& line) {
        if (!mainThread)
            return;
        QMetaObject::invokeMethod(
            mainThread,
            [weakRun, self, line] {
                const std::shared_ptr<WorkspaceOwnedToolRun> owner = weakRun.lock();
                OperationModel* operation = owner ? owner->operation() : nullptr;
                if (!self || !operation || !owner->isCurrent())
                    return; // lines of a stale run reach neither the status nor the log
                operation->setCurrentTask(line.left(statusTextLimit));
                if (self->m_log)
                    self->m_log->log(line, LogLevel::info, false, true);
            },
            Qt::QueuedConnection);
    };

    // A failed run: the error alert, and the detail in the activity log with the tool's name.
    auto reportFailure = [self](const QString& description) {
        if (!self)
            return;
        if (self->m_appModel) {
            if (self->m_operation)
                self->m_operation->markOperationFailed();
            self->m_appModel->setLastError(l10n("analysis.coverage.failed"));
        }
        if (self->m_log)
            self->m_log->log(QStringLiteral("[Fehler] mosdepth: ") + description, LogLevel::info, false, true);
    };
    auto body = [self, run, snapshot, processRef, onLine, activeProcess, reportFailure](std::function<void()> done) {
        // Every way out: heartbeat stopped, this run's processes deregistered,
        // the status cleared, then the run's operation ended by `done`.
        auto finish = [run, snapshot, activeProcess, done](OperationModel::OperationOutcome outcome) {
            run->setOutcome(outcome);
            if (snapshot->heartbeat)
                snapshot->heartbeat->cancel();
            if (OperationModel* operation = run->operation()) {
                operation->deregisterActiveProcesses(snapshot->processGeneration);
                if (run->isCurrent()) {
                    if (*activeProcess && operation->activeProcess() == *activeProcess)
                        operation->setActiveProcess(nullptr);
                    operation->setCurrentTask(QString());
                }
            }
            done();
        };
        QFuture<void> work = runInBackground(
            run.get(), run->token(),
            [snapshot, processRef, onLine](const CancellationToken& token) {
                return measure(*snapshot, token, processRef, onLine);
            },
            [self, run, snapshot, finish, reportFailure](Outcome<MosdepthMeasurement> outcome) {
                if (!self) {
                    finish(OperationModel::OperationOutcome::cancelled);
                    return;
                }
                if (!outcome.ok()) {
                    // Cancelled, or failed while the run had lost its operation
                    // or was being cancelled: nothing to say.
                    if (outcome.cancelled() || !run->isCurrent()) {
                        finish(OperationModel::OperationOutcome::cancelled);
                        return;
                    }
                    reportFailure(describeError(outcome.error()));
                    finish(OperationModel::OperationOutcome::failed);
                    return;
                }
                MosdepthMeasurement& measurement = outcome.value();
                // isCurrent() covers ownership, cancelling, the file, its
                // reference, the output folder and the sample name; the
                // fingerprints cover the files' contents.
                if (!run->isCurrent() || measurement.inputBefore != measurement.inputAfter
                    || measurement.referenceBefore != measurement.referenceAfter) {
                    finish(OperationModel::OperationOutcome::cancelled);
                    return;
                }
                const QString base = QDir(snapshot->outputDirectory)
                                         .filePath(snapshot->sampleName + QStringLiteral("_mosdepth"));
                const QString prefix = measurement.folder->prefix();
                try {
                    ArtifactGroupPublisher::publish(
                        {prefix + QLatin1String(Mosdepth::summarySuffix),
                         prefix + QLatin1String(Mosdepth::distributionSuffix)},
                        {base + QLatin1String(Mosdepth::summarySuffix), base + QLatin1String(Mosdepth::distributionSuffix)},
                        run->token());
                } catch (...) {
                    const std::exception_ptr error = std::current_exception();
                    if (isCancellation(error) || !run->isCurrent()) {
                        finish(OperationModel::OperationOutcome::cancelled);
                        return;
                    }
                    reportFailure(describeError(error));
                    finish(OperationModel::OperationOutcome::failed);
                    return;
                }
                measurement.folder.reset();
                // One assignment keeps the three fields together.
                if (self->m_bamFile) {
                    BAMFile bam = *self->m_bamFile;
                    bam.mosdepthSummary = measurement.summary;
                    bam.mosdepthInputFingerprint = measurement.inputBefore;
                    bam.mosdepthReferenceFingerprint = measurement.referenceBefore;
                    self->setBamFile(bam);
                }
                if (self->m_log && measurement.summary.total)
                    self->m_log->log(QStringLiteral("mosdepth: %1x").arg(measurement.summary.total->mean, 0, 'f', 2),
                                     LogLevel::info, false, true);
                finish(OperationModel::OperationOutcome::success);
            });
        if (self)
            self->trackToolWork(run->token(), work);
    };
    return performWorkspaceToolRun(run, std::move(body));
}

std::optional<VeltorProjectCoverage> WorkspaceModel::projectMosdepthCoverage() const
{
    if (!m_bamFile || !m_bamFile->mosdepthSummary || !m_bamFile->mosdepthInputFingerprint)
        return std::nullopt;
    return VeltorProjectCoverage{*m_bamFile->mosdepthInputFingerprint, m_bamFile->mosdepthReferenceFingerprint,
                                 *m_bamFile->mosdepthSummary};
}

void WorkspaceModel::restoreProjectMosdepthCoverage(const std::optional<VeltorProjectCoverage>& coverage)
{
    if (!m_bamFile)
        return;
    BAMFile bam = *m_bamFile;
    bam.mosdepthSummary.reset();
    bam.mosdepthInputFingerprint.reset();
    bam.mosdepthReferenceFingerprint.reset();
    if (coverage && coverage->matchesCurrentFiles(localPath(bam.url), bam.isCRAM, localPath(bam.referenceFile))) {
        bam.mosdepthSummary = coverage->summary;
        bam.mosdepthInputFingerprint = coverage->bamFingerprint;
        bam.mosdepthReferenceFingerprint = coverage->referenceFingerprint;
    }
    setBamFile(bam);
}

void WorkspaceModel::preserveMosdepthCoverage(const std::optional<BAMFile>& previous, BAMFile& into)
{
    if (!previous || !previous->mosdepthSummary || !previous->mosdepthInputFingerprint)
        return;
    const VeltorProjectCoverage coverage{*previous->mosdepthInputFingerprint, previous->mosdepthReferenceFingerprint,
                                         *previous->mosdepthSummary};
    if (!coverage.matchesCurrentFiles(localPath(into.url), into.isCRAM, localPath(into.referenceFile)))
        return;
    into.mosdepthSummary = coverage.summary;
    into.mosdepthInputFingerprint = coverage.bamFingerprint;
    into.mosdepthReferenceFingerprint = coverage.referenceFingerprint;
}

} // namespace veltor
