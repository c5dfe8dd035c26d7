#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceOwnedToolRun.h"
#include "Platform/FileSystemCalls.h"
#include "Services/Core/Localization.h"
#include "Services/Liftover/LiftoverChainFiles.h"
#include "Services/Liftover/LiftoverFiles.h"
#include "Services/Pipeline/ArtifactGroupPublisher.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Process/ToolOutputFile.h"
#include "Services/Workflow/PipelineError.h"

#include <QFileInfo>
#include <QPointer>

#include <stdexcept>
#include <sys/stat.h>

namespace veltor {

namespace {

const QString liftoverTool = QStringLiteral("bcftools +liftover");

bool fileExists(const QString& path)
{
    struct stat item {};
    return ::stat(QFile::encodeName(path).constData(), &item) == 0;
}

// A result that counts as failed: non-zero exit, cancelled, signal, timeout.
bool failed(const ProcessRunner::Result& result)
{
    return result.exitCode != 0 || result.wasCancelled || result.terminatedBySignal || result.timedOut;
}

// What the liftover depends on, taken at its start.
struct LiftoverSnapshot {
    std::optional<QString> input;
    LiftoverDirection direction = LiftoverDirection::hg38ToHg19;
    std::optional<QString> library;
    QUuid selectionRevision;
    std::array<std::optional<QString>, 3> references;
    QStringList files;
    QList<std::optional<VariantReadinessFileIdentity>> identities;
};

QList<std::optional<VariantReadinessFileIdentity>> captureIdentities(const QStringList& files)
{
    QList<std::optional<VariantReadinessFileIdentity>> identities;
    for (const QString& file : files)
        identities << VariantReadinessFileIdentity::capture(file);
    return identities;
}

// The launch-failure message of the liftover for any raised error.
QString launchFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& raised) {
        return WorkspaceModel::workspaceToolLaunchFailureMessage(liftoverTool, raised);
    } catch (...) {
        return WorkspaceModel::workspaceToolLaunchFailureMessage(liftoverTool, std::runtime_error("unknown error"));
    }
}

} // namespace

struct WorkspaceModel::LiftoverRun {
    std::shared_ptr<WorkspaceOwnedToolRun> run;
    ToolCommandRunner runner;
    LiftoverDirection direction = LiftoverDirection::hg38ToHg19;
    QString input;
    QString bcftools;
    QString tabix;
    QString chain;
    QString targetReference;
    std::optional<QString> sourceReference;
    LiftoverFiles files;
    std::optional<qint64> expectedSize;
    std::shared_ptr<ProgressHeartbeatHandle> heartbeat;
    bool raisedError = false;

    void stopHeartbeat()
    {
        if (heartbeat)
            heartbeat->cancel();
        heartbeat.reset();
    }
};

QString WorkspaceModel::liftoverOutputBasename(const QString& inputPath)
{
    return LiftoverFiles::outputBasename(inputPath);
}

void WorkspaceModel::selectLiftoverVCF()
{
    QPointer<WorkspaceModel> self(this);
    pickFile(QStringLiteral("VCF-Datei für Liftover auswählen"), {}, {}, std::nullopt, [self](std::optional<QUrl> url) {
        if (!self || !url || !url->isLocalFile())
            return;
        const QString path = url->toLocalFile();
        const QString name = QFileInfo(path).fileName().toLower();
        for (const char* extension : {".vcf", ".vcf.gz", ".bcf", ".bcf.gz"}) {
            if (name.endsWith(QLatin1String(extension))) {
                self->setLiftoverInputVCF(path);
                return;
            }
        }
        if (AppModel* app = self->m_appModel.data())
            app->setPendingErrorAlert(l10n("liftover.error.wrongExtension", QFileInfo(path).fileName()));
    });
}

void WorkspaceModel::liftoverVCF(PipelineStepCompletion done)
{
    // The step fails with the liftover's own report, or says that none came.
    const std::optional<QString> earlierError = m_appModel ? m_appModel->lastError() : std::nullopt;
    liftoverVCFUsing(runWorkspaceToolCommand, [this, done, earlierError](bool published, bool stale) {
        if (published)
            return done(nullptr);
        if (stale)
            return done(std::make_exception_ptr(CancellationError()));
        const AppModel* app = m_appModel.data();
        const std::optional<QString> error = app ? app->lastError() : std::nullopt;
        const QString message =
            error && error != earlierError ? *error : QStringLiteral("VCF-Liftover konnte nicht ausgeführt werden.");
        done(std::make_exception_ptr(PipelineError(PipelineError::StepFailed{message})));
    });
}

QFuture<void> WorkspaceModel::liftoverVCFUsing(ToolCommandRunner runner,
                                               std::function<void(bool published, bool stale)> finished)
{
    auto report = [finished](bool published, bool stale) {
        if (finished)
            finished(published, stale);
    };
    ToolOperationRequest request;
    request.section = AppSection::analyze;
    request.tag = QStringLiteral("vcf_liftover");
    request.totalSteps = 3;
    request.firstStepLabel = liftoverTool;

    auto snapshot = std::make_shared<LiftoverSnapshot>();
    snapshot->input = m_liftoverInputVCF;
    snapshot->direction = m_liftoverDirection;
    snapshot->library = m_referenceLibraryPath;
    snapshot->selectionRevision = m_bamSelectionRevision;
    snapshot->references = liftoverReferences(m_liftoverDirection);
    for (const std::optional<QString>& file :
         {snapshot->input, snapshot->references[0], snapshot->references[1], snapshot->references[2]}) {
        if (file && fileExists(*file))
            snapshot->files << *file;
    }
    snapshot->identities = captureIdentities(snapshot->files);

    QPointer<WorkspaceModel> self(this);
    auto inputIsCurrent = [self, snapshot] {
        return self && self->m_liftoverInputVCF == snapshot->input && self->m_liftoverDirection == snapshot->direction
            && self->m_referenceLibraryPath == snapshot->library
            && self->m_bamSelectionRevision == snapshot->selectionRevision
            && self->liftoverReferences(snapshot->direction) == snapshot->references
            && captureIdentities(snapshot->files) == snapshot->identities;
    };
    const std::shared_ptr<WorkspaceOwnedToolRun> run = beginWorkspaceToolRun(request, inputIsCurrent);
    if (!run) {
        report(false, false); // nothing started: not a result the caller may take for a cancellation
        return QtFuture::makeReadyFuture();
    }
    auto liftover = std::make_shared<LiftoverRun>();
    liftover->run = run;
    liftover->runner = std::move(runner);
    liftover->direction = snapshot->direction;
    return performWorkspaceToolRun(
        run,
        [self, liftover](std::function<void()> done) {
            if (!self)
                return done();
            self->performLiftover(liftover, std::move(done));
        },
        [liftover, report] {
            const bool published = liftover->run->outcome() == OperationModel::OperationOutcome::success;
            report(published, !published && !liftover->run->isCurrent());
        });
}

void WorkspaceModel::performLiftover(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done)
{
    const ToolsModel* tools = m_tools.data();
    const std::optional<QString> bcftools = tools ? tools->tools().bcftools : std::nullopt;
    if (!bcftools || bcftools->isEmpty()) {
        reportLiftoverError(QStringLiteral("bcftools fehlt im aktuellen Tools-Pfad. Bitte im Tools-Tab neu prüfen oder "
                                           "bcftools in der aktiven Conda-Umgebung installieren."),
                            false);
        return done();
    }
    if (!m_liftoverInputVCF || m_liftoverInputVCF->isEmpty()) {
        reportLiftoverError(
            QStringLiteral("Keine VCF-Datei ausgewählt. Bitte in der Liftover-Karte eine .vcf, .vcf.gz, "
                           ".bcf oder .bcf.gz Datei auswählen."),
            false);
        return done();
    }
    const LiftoverDirection direction = liftover->direction;
    const QString name = Liftover::displayName(direction);
    const auto references = liftoverReferences(direction);
    if (!references[0] || !fileExists(*references[0])) {
        const std::optional<QString> expected = chainFile(direction);
        reportLiftoverError(
            QStringLiteral("Chain-Datei fehlt für ") + name + QStringLiteral(". Erwartet: ")
                + expected.value_or(QStringLiteral("Referenzbibliothek nicht gesetzt"))
                + QStringLiteral(". Bitte im Referenzen-Tab die passende Liftover-Chain herunterladen."),
            false);
        return done();
    }
    if (!references[1] || !fileExists(*references[1])) {
        reportLiftoverError(QStringLiteral("Ziel-Referenzgenom fehlt für ") + name
                                + QStringLiteral(". Bitte im Referenzen-Tab das passende hg19/GRCh37- oder "
                                                 "hg38/GRCh38-Referenzgenom installieren."),
                            false);
        return done();
    }
    const std::optional<QString> tabix = tools->tools().tabix;
    if (!tabix || tabix->isEmpty()) {
        reportLiftoverError(QStringLiteral("tabix fehlt. Für den Liftover muss die erzeugte VCF gemeinsam mit ihrem "
                                           "TBI-Index veröffentlicht werden."),
                            false);
        return done();
    }
    liftover->bcftools = *bcftools;
    liftover->tabix = *tabix;
    liftover->input = *m_liftoverInputVCF;
    liftover->chain = *references[0];
    liftover->targetReference = *references[1];
    liftover->files = LiftoverFiles::make(liftover->input, direction, QUuid::createUuid());
    const qint64 inputSize = QFileInfo(liftover->input).size();
    if (inputSize >= 1)
        liftover->expectedSize = inputSize;
    if (references[2] && fileExists(*references[2]))
        liftover->sourceReference = references[2];

    // Header check: the plugin needs the input's contigs declared.
    const QStringList header{liftover->bcftools, QStringLiteral("view"), QStringLiteral("-h"), liftover->input};
    liftoverLog(QStringLiteral("$ ") + ProcessRunner::commandString(header));
    QPointer<WorkspaceModel> self(this);
    liftover->run->execute(header, liftover->runner, [self, liftover, done](Outcome<ProcessRunner::Result> outcome) {
        const bool current = self && liftover->run->isCurrent();
        auto end = [&] {
            liftover->files.removeTemporaries();
            done();
        };
        if (!current)
            return end();
        if (!outcome.ok() || failed(outcome.value())) {
            self->reportLiftoverError(l10n("liftover.error.headerUnreadable"), true);
            return end();
        }
        const QStringList contigs = VCFCommandBuilder::headerContigNames(outcome.value().stdoutText);
        if (contigs.isEmpty()) {
            self->reportLiftoverError(l10n("liftover.error.noContigHeader"), true);
            return end();
        }
        self->liftoverLog(QStringLiteral("  Liftover-Eingabe: ") + QString::number(contigs.size())
                          + QStringLiteral(" Contigs im Header (z. B. ") + contigs.mid(0, 3).join(QStringLiteral(", "))
                          + QStringLiteral(")"));
        self->runLiftoverPipeline(liftover, done);
    });
}

void WorkspaceModel::runLiftoverPipeline(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done)
{
    const LiftoverFiles& files = liftover->files;
    if (!liftover->sourceReference)
        liftoverLog(QStringLiteral("⚠️ Quell-Referenz für ") + Liftover::displayName(liftover->direction)
                    + QStringLiteral(" fehlt: Indels mit getauschtem REF/ALT werden abgelehnt statt umgerechnet."));
    // Every argument is single-quoted in the pipeline's script.
    const PipelineCommand command = VCFCommandBuilder::liftoverSortedPipeline(
        liftover->bcftools, liftover->input, liftover->chain, liftover->sourceReference, liftover->targetReference,
        files.temporaryRejectVCF, files.sortPrefix, files.temporaryLiftedVCF);
    liftoverLog(QStringLiteral("$ ") + command.arguments.value(2));
    if (AppState* state = m_appState.data()) {
        ProgressHeartbeatRequest beat;
        beat.label = QStringLiteral("bcftools +liftover | sort");
        beat.watchFile = files.temporaryLiftedVCF;
        beat.estimatedBytes = liftover->expectedSize;
        beat.warnOnStall = true;
        beat.logTicks = true;
        beat.heartbeatIntervals = QList<quint64>{10, 20, 30, 60};
        beat.maxAdaptiveInterval = 120;
        liftover->heartbeat = state->startHeartbeat(beat);
    }
    QPointer<WorkspaceModel> self(this);
    liftover->run->execute(
        command.arguments, liftover->runner, [self, liftover, done](Outcome<ProcessRunner::Result> outcome) {
            liftover->stopHeartbeat();
            auto end = [&] {
                liftover->files.removeTemporaries();
                done();
            };
            if (!self || !liftover->run->isCurrent())
                return end();
            if (!outcome.ok()) {
                liftover->raisedError = true;
                self->reportLiftoverError(launchFailure(outcome.error()), true);
                self->liftoverLog(QStringLiteral("[Fehler] bcftools +liftover Start: ")
                                  + describeError(outcome.error()));
                return end();
            }
            const ProcessRunner::Result& result = outcome.value();
            if (failed(result)) {
                if (self->m_log)
                    self->m_log->logOutput(result.combined());
                self->reportLiftoverError(
                    workspaceToolFailureMessage(QStringLiteral("bcftools +liftover | bcftools sort"), result), true);
                return end();
            }
            if (!fileExists(liftover->files.temporaryLiftedVCF)) {
                self->reportLiftoverError(
                    QStringLiteral("Liftover-VCF wurde trotz erfolgreichem bcftools-Lauf nicht erzeugt."), true);
                return end();
            }
            self->indexAndPublishLiftover(liftover, done);
        });
}

void WorkspaceModel::indexAndPublishLiftover(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done)
{
    const std::shared_ptr<WorkspaceOwnedToolRun>& run = liftover->run;
    run->advanceStep(2, QStringLiteral("VCF-Index erstellen"));
    const PipelineCommand index =
        VCFCommandBuilder::tabixIndexCommand(liftover->tabix, liftover->files.temporaryLiftedVCF);
    QPointer<WorkspaceModel> self(this);
    run->execute(index.arguments, liftover->runner, [self, liftover, done](Outcome<ProcessRunner::Result> outcome) {
        const LiftoverFiles& files = liftover->files;
        const std::shared_ptr<WorkspaceOwnedToolRun>& run = liftover->run;
        auto end = [&] {
            files.removeTemporaries();
            done();
        };
        if (!self || !run->isCurrent())
            return end();
        auto raise = [&](const QString& description, const QString& launchMessage) {
            liftover->raisedError = true;
            self->reportLiftoverError(launchMessage, true);
            self->liftoverLog(QStringLiteral("[Fehler] bcftools +liftover Start: ") + description);
        };
        if (!outcome.ok()) {
            raise(describeError(outcome.error()), launchFailure(outcome.error()));
            return end();
        }
        if (failed(outcome.value()) || !fileExists(files.temporaryLiftedIndex)) {
            if (self->m_log)
                self->m_log->logOutput(outcome.value().combined());
            self->reportLiftoverError(QStringLiteral("Liftover-VCF-Index konnte nicht erstellt werden. Die bisherige "
                                                     "VCF/TBI-Kombination wurde nicht ersetzt."),
                                      true);
            return end();
        }
        run->advanceStep(3, QStringLiteral("VCF/TBI veröffentlichen"));
        try {
            ArtifactGroupPublisher::publish({files.temporaryLiftedVCF, files.temporaryLiftedIndex},
                                            {files.liftedVCF, files.liftedIndex}, run->token());
        } catch (const std::exception& error) {
            if (run->isCurrent())
                raise(describeError(error), launchFailure(std::current_exception()));
            return end();
        }
        run->setOutcome(OperationModel::OperationOutcome::success);
        self->liftoverLog(QStringLiteral("✅ ") + QFileInfo(files.liftedVCF).fileName()
                          + QStringLiteral(" und Index veröffentlicht"));
        if (!fileExists(files.temporaryRejectVCF))
            return self->finishLiftover(liftover, done);
        self->handleLiftoverRejects(liftover, done);
    });
}

void WorkspaceModel::handleLiftoverRejects(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done)
{
    const LiftoverFiles& files = liftover->files;
    const QStringList list{liftover->bcftools,   QStringLiteral("view"), QStringLiteral("-H"),
                           QStringLiteral("-o"), files.recordList,       files.temporaryRejectVCF};
    QPointer<WorkspaceModel> self(this);
    liftover->run->execute(list, liftover->runner, [self, liftover, done](Outcome<ProcessRunner::Result> outcome) {
        const LiftoverFiles& files = liftover->files;
        auto end = [&] {
            files.removeTemporaries();
            done();
        };
        if (!self || !liftover->run->isCurrent())
            return end();
        qint64 count = 0;
        if (outcome.ok() && !failed(outcome.value())) {
            try {
                count = ToolOutputFile::lineCount(files.recordList);
            } catch (...) {
                count = 0;
            }
        }
        const QString rejectName = QFileInfo(files.rejectVCF).fileName();
        if (count > 0) {
            self->liftoverLog(QStringLiteral("⚠️ ") + QString::number(count)
                              + QStringLiteral(" Varianten konnten nicht umgerechnet werden (") + rejectName
                              + QStringLiteral(")"));
            self->liftoverLog(
                QStringLiteral("   Typisch sind 1 bis 5 % Ablehnungen. Werte >10% deuten auf eine falsche "
                               "Chain-Datei hin."));
        } else {
            self->liftoverLog(QStringLiteral("ℹ️  Keine abgelehnten Varianten (") + rejectName
                              + QStringLiteral(")"));
        }
        const PipelineCommand index = VCFCommandBuilder::tabixIndexCommand(liftover->tabix, files.temporaryRejectVCF);
        liftover->run->execute(
            index.arguments, liftover->runner, [self, liftover, done](Outcome<ProcessRunner::Result> outcome) {
                const LiftoverFiles& files = liftover->files;
                if (!self) {
                    files.removeTemporaries();
                    return done();
                }
                if (!outcome.ok()) {
                    if (liftover->run->isCurrent())
                        self->liftoverLog(QStringLiteral("⚠️ Reject-VCF-Indexierung nicht verfügbar: ")
                                          + describeError(outcome.error()));
                } else if (!liftover->run->isCurrent()) {
                    files.removeTemporaries();
                    return done();
                } else if (!failed(outcome.value()) && fileExists(files.temporaryRejectIndex)) {
                    try {
                        ArtifactGroupPublisher::publish({files.temporaryRejectVCF, files.temporaryRejectIndex},
                                                        {files.rejectVCF, files.rejectIndex}, liftover->run->token());
                    } catch (...) {
                        // The lifted pair is what counts; unpublished rejects go with the temporaries.
                    }
                } else {
                    self->liftoverLog(
                        QStringLiteral("⚠️ Reject-VCF wurde wegen fehlendem TBI-Index nicht veröffentlicht."));
                }
                FileSystemCalls::removeQuietly(files.recordList);
                self->finishLiftover(liftover, done);
            });
    });
}

void WorkspaceModel::finishLiftover(const std::shared_ptr<LiftoverRun>& liftover, std::function<void()> done)
{
    const std::shared_ptr<WorkspaceOwnedToolRun>& run = liftover->run;
    const LiftoverFiles& files = liftover->files;
    if (run->ownsOperation() && run->isCurrent()) {
        if (m_openFolderOffer)
            m_openFolderOffer(files.folder);
    }
    if (!liftover->raisedError && run->ownsOperation() && run->isCurrent()) {
        QString outcome = QStringLiteral("Erfolg");
        const AppModel* app = m_appModel.data();
        const OperationModel* operation = run->operation();
        if (app && app->lastError())
            outcome = QStringLiteral("Fehler: ") + *app->lastError();
        else if (operation && operation->isCancelling())
            outcome = QStringLiteral("Abgebrochen");
        if (LogModel* log = m_log.data()) {
            log->writeRunSummary(QStringLiteral("VCF Liftover"), files.basename, files.folder,
                                 {{QStringLiteral("Eingabe-VCF"), QFileInfo(liftover->input).fileName()},
                                  {QStringLiteral("Richtung"), Liftover::displayName(liftover->direction)},
                                  {QStringLiteral("Chain-Datei"), QFileInfo(liftover->chain).fileName()},
                                  {QStringLiteral("Ziel-Referenz"), QFileInfo(liftover->targetReference).fileName()},
                                  {QStringLiteral("Ausgabe-VCF"), QFileInfo(files.liftedVCF).fileName()}},
                                 outcome, 0);
        }
    }
    files.removeTemporaries();
    done();
}

} // namespace veltor
