// The frame of the VCF post-processing steps (filter pass, annotation,
// statistics): everything around the per-file work, on the model's thread.
// Each phase is a continuation; the tool runs of the per-file work answer
// asynchronously, so the loop never blocks the GUI thread.

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/BAMFile.h"
#include "Services/Core/Localization.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "Services/VariantCalling/PostProcessing/VCFStepNaming.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

namespace veltor {

struct PipelineModel::VCFStepRun {
    VCFStepDefinition definition;
    std::optional<PipelineRunIdentity> identity;
    CancellationToken token;
    VCFFileWork work;
    std::function<void(bool)> done;
    QString bcftools;
    QStringList inputs;
    QDateTime startedAt;
    bool inWorkflow = false;
    bool opened = false;
    bool cancelled = false;
    bool ownsOperation = false;
    std::shared_ptr<QPromise<void>> finished;
};

bool PipelineModel::vcfStepCancelling(const CancellationToken& token) const
{
    const OperationModel* operation = m_operation.data();
    return token.isCancelled() || (operation && operation->isCancelling());
}

void PipelineModel::reportVCFStepError(const QString& message, bool log)
{
    reportCallingError(message, log);
}

void PipelineModel::runVCFStep(const VCFStepDefinition& definition, const std::optional<PipelineRunIdentity>& identity,
                               const CancellationToken& token, VCFFileWork work, std::function<void(bool)> done)
{
    auto run = std::make_shared<VCFStepRun>();
    run->definition = definition;
    run->identity = identity;
    run->token = CancellationToken::linkedTo(token);
    run->work = std::move(work);
    run->done = std::move(done);
    const auto end = [run](bool cancelled) {
        if (run->done)
            run->done(cancelled);
    };
    OperationModel* operation = m_operation.data();
    const ToolsModel* tools = m_tools.data();
    const std::optional<QString> bcftools = tools ? tools->tools().bcftools : std::nullopt;

    if (definition.statistics) {
        // The statistics step checks first and looks for bcftools only once
        // its operation is open, so a missing tool finishes that as failed.
        run->inWorkflow = isWorkflowRunActive();
        if (!run->inWorkflow && ((operation && operation->isProcessing()) || token.isCancelled()))
            return end(false);
        if (run->inWorkflow && vcfStepCancelling(token))
            return end(vcfStepCancelling(token));
        openVCFStep(run);
        if (!bcftools) {
            reportVCFStepError(QStringLiteral("bcftools nicht gefunden."), false);
            return finishVCFStep(run);
        }
        run->bcftools = *bcftools;
        return resolveVCFStepInputs(run);
    }

    if (!bcftools) {
        reportVCFStepError(QStringLiteral("bcftools nicht gefunden."), false);
        return end(false);
    }
    run->bcftools = *bcftools;
    run->startedAt = QDateTime::currentDateTime();
    // Another foreground operation runs: the request is dropped silently.
    if (!isWorkflowRunActive() && (!operation || operation->isProcessing()))
        return end(false);
    run->inWorkflow = isWorkflowRunActive();
    openVCFStep(run);
    resolveVCFStepInputs(run);
}

void PipelineModel::openVCFStep(const std::shared_ptr<VCFStepRun>& run)
{
    run->opened = true;
    run->cancelled = false;
    if (AppModel* app = m_appModel.data())
        app->setLastError(std::nullopt);
    OperationModel* operation = m_operation.data();
    if (operation && !run->inWorkflow)
        operation->clearCancelling();
    if (operation && run->definition.currentTask)
        operation->setCurrentTask(*run->definition.currentTask);
    if (operation && !run->inWorkflow) {
        operation->setActiveOperation(AppSection::analyze, run->definition.tag, run->definition.totalSteps,
                                      run->definition.firstStepLabel);
        // The operation's cancel reaches the step's token (and so its tools).
        run->ownsOperation = true;
        run->finished = std::make_shared<QPromise<void>>();
        run->finished->start();
        operation->registerCancellableOperationTask(run->token, run->finished->future());
    }
    if (run->definition.statistics)
        run->startedAt = QDateTime::currentDateTime();
    if (LogModel* log = m_log.data())
        log->startRunCapture();
}

void PipelineModel::resolveVCFStepInputs(const std::shared_ptr<VCFStepRun>& run)
{
    QPointer<PipelineModel> self(this);
    const CancellationToken token = run->token;
    const PrimaryVCFCaller callVariants = [self, token](const std::optional<PipelineRunIdentity>& identity,
                                                        std::function<void(std::optional<QString>)> called) {
        if (!self)
            return called(std::nullopt);
        self->callVariantsFromBAM(identity, token, std::move(called));
    };
    resolvePrimaryVCFFiles(run->identity, callVariants, [self, run](QStringList inputs) {
        if (!self)
            return;
        run->inputs = std::move(inputs);
        // Nothing to do, or cancelled meanwhile: no lines, no summary, no record.
        if (run->inputs.isEmpty() || self->vcfStepCancelling(run->token))
            return self->finishVCFStep(run);
        const WorkspaceModel* workspace = self->m_workspace.data();
        const std::optional<QString> folder = workspace ? workspace->effectiveOutputDir() : std::nullopt;
        self->logInfo(VCFStepNaming::openingLine(run->definition.headerTitle, run->inputs.size(),
                                                 run->definition.openingRuleLength));
        if (folder)
            self->logInfo(QStringLiteral("  Ausgabe: ") + *folder);
        if (run->definition.descriptionLine)
            self->logInfo(*run->definition.descriptionLine);
        self->processVCFStepFile(run, 0);
    });
}

void PipelineModel::processVCFStepFile(const std::shared_ptr<VCFStepRun>& run, qsizetype index)
{
    if (index >= run->inputs.size() || vcfStepCancelling(run->token))
        return closeVCFStep(run);
    const QString input = run->inputs.at(index);
    const int number = int(index + 1);
    const int total = int(run->inputs.size());
    const QString name = QFileInfo(input).fileName();
    if (OperationModel* operation = m_operation.data())
        operation->setCurrentTask(
            l10n(run->definition.progressKey, QString::number(number), QString::number(total), name));
    logInfo(QStringLiteral("  [%1/%2] In:  ").arg(number).arg(total) + name);
    QPointer<PipelineModel> self(this);
    run->work(VCFFileInput{run->bcftools, input, number, total, run->token},
              [self, run, index](VCFFileOutcome outcome) {
                  if (!self)
                      return;
                  switch (outcome) {
                  case VCFFileOutcome::next: return self->processVCFStepFile(run, index + 1);
                  case VCFFileOutcome::leaveLoop: return self->closeVCFStep(run);
                  case VCFFileOutcome::cancelled: run->cancelled = true; return self->closeVCFStep(run);
                  }
              });
}

void PipelineModel::closeVCFStep(const std::shared_ptr<VCFStepRun>& run)
{
    const bool cancelled = run->cancelled || vcfStepCancelling(run->token);
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<QString> folder = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    const AppModel* app = m_appModel.data();
    const std::optional<QString> lastError = app ? app->lastError() : std::nullopt;
    if (!cancelled) {
        logInfo(VCFStepNaming::closingLine(run->definition.closingText, run->definition.closingRuleLength));
        if (folder && !isWorkflowRunActive() && !(run->definition.statistics && lastError))
            offerOpenFolder(*folder);
    }
    // The statistics step leaves a workflow's record to the workflow, silently.
    if (run->definition.statistics && run->inWorkflow)
        return finishVCFStep(run);
    const double duration = std::max(0.0, double(run->startedAt.msecsTo(QDateTime::currentDateTime())) / 1000.0);
    const QString outcome = cancelled ? QStringLiteral("Abgebrochen")
        : lastError                   ? QStringLiteral("Fehler: ") + *lastError
                                      : QStringLiteral("success");
    LogModel* log = m_log.data();
    if (!cancelled && !run->definition.statistics && folder && log) {
        QList<LogModel::RunSummaryEntry> settings;
        const std::optional<BAMFile> bam = workspace ? workspace->bamFile() : std::nullopt;
        settings.append({QStringLiteral("BAM/VCF"), bam ? QFileInfo(bam->url.toLocalFile()).fileName() : QString()});
        if (run->definition.summarySettings)
            for (const auto& [label, value] : run->definition.summarySettings())
                settings.append({label, value});
        log->writeRunSummary(run->definition.runName, run->definition.runName, *folder, settings, outcome, duration);
    }
    saveRunRecord(QUuid::createUuid(), RunType::other, run->definition.runName, outcome, duration, 0, false,
                  std::nullopt, false);
    finishVCFStep(run);
}

void PipelineModel::finishVCFStep(const std::shared_ptr<VCFStepRun>& run)
{
    OperationModel* operation = m_operation.data();
    const bool cancelled = run->cancelled || vcfStepCancelling(run->token);
    if (!run->inWorkflow && operation) {
        operation->setCurrentTask(QString());
        operation->setBamTask(QString());
        if (run->ownsOperation) {
            using Outcome = OperationModel::OperationOutcome;
            const AppModel* app = m_appModel.data();
            const Outcome outcome = cancelled ? Outcome::cancelled
                : (app && app->lastError())   ? Outcome::failed
                                              : Outcome::success;
            operation->finishOperation(run->definition.tag, outcome);
        }
        operation->clearCancelling();
    }
    if (run->finished)
        run->finished->finish();
    if (run->done)
        run->done(cancelled);
}

} // namespace veltor
