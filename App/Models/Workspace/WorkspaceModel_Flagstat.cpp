#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/AlignmentFileOperations_p.h"
#include "App/Models/Workspace/WorkspaceOwnedToolRun.h"
#include "Platform/PosixError.h"
#include "Services/Alignment/AlignmentFlagstat.h"
#include "Services/Core/Error.h"
#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"
#include "Services/Process/ExecutionResourceBudget.h"

#include <QFile>
#include <QPointer>

#include <sys/stat.h>

namespace veltor {

namespace {

const QString flagstatTag = QStringLiteral("bam_flagstat");
const QString flagstatStep = QStringLiteral("samtools flagstat…");
const QString flagstatTask = QStringLiteral("Flagstat berechnen (kann einige Minuten dauern)…");

bool isRegularFile(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// One flagstat run: the tool, the file and what it ran under.
struct WorkspaceModel::FlagstatRun {
    std::shared_ptr<WorkspaceOwnedToolRun> run;
    QString samtools;
    QString path;
    std::shared_ptr<QUuid> selectionRevision; // the revision the run counts as current
};

QFuture<void> WorkspaceModel::runFlagstat()
{
    OperationModel* operation = m_operation.data();
    const ToolsModel* tools = m_tools.data();
    if (!operation || !tools)
        return QtFuture::makeReadyFuture();
    const std::optional<QString> samtools = tools->tools().samtools;
    if (!samtools || samtools->isEmpty() || !m_bamFile || !m_bamFile->isIndexed)
        return QtFuture::makeReadyFuture();
    const QUrl url = m_bamFile->url;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const std::optional<VariantReadinessFileIdentity> identity = VariantReadinessFileIdentity::capture(path);
    if (!identity)
        return QtFuture::makeReadyFuture();
    // Flagstat never joins a workflow: any operation shown, or work going on, keeps it out.
    if (operation->activeOperation() || operation->isProcessing()
        || (operation->pipelineRunState() && operation->pipelineRunState()->isRunning))
        return QtFuture::makeReadyFuture();
    // A FIFO or device under the file's name would leave samtools waiting forever.
    if (identity->isDirectory || !isRegularFile(path)) {
        reportAlignmentFileError(
            alignmentToolLaunchFailure(QStringLiteral("samtools"), std::make_exception_ptr(PosixError(EINVAL, path))),
            true);
        return QtFuture::makeReadyFuture();
    }

    // The run's own store of the counts moves the revision on; it follows.
    auto selectionRevision = std::make_shared<QUuid>(m_bamSelectionRevision);
    QPointer<WorkspaceModel> self(this);
    auto inputIsCurrent = [self, selectionRevision, url, path, identity] {
        return self && self->m_bamFile && self->m_bamFile->url == url
            && self->m_bamSelectionRevision == *selectionRevision
            && VariantReadinessFileIdentity::capture(path) == identity;
    };
    ToolOperationRequest request;
    request.section = AppSection::settings;
    request.tag = flagstatTag;
    request.totalSteps = 1;
    request.firstStepLabel = flagstatStep;
    const std::shared_ptr<WorkspaceOwnedToolRun> run = beginWorkspaceToolRun(request, inputIsCurrent);
    if (!run)
        return QtFuture::makeReadyFuture();
    // Until the run meets a result or an error, its end counts as cancelled.
    run->setOutcome(OperationModel::OperationOutcome::cancelled);
    operation->setCurrentTask(flagstatStep);
    operation->setBamTask(flagstatTask);

    auto flagstat = std::make_shared<FlagstatRun>(FlagstatRun{run, *samtools, path, selectionRevision});
    return performWorkspaceToolRun(run, [self, flagstat](std::function<void()> done) {
        // The status texts go with the run, before it ends its operation, and
        // only while it still owns that operation.
        auto end = [flagstat, done] {
            OperationModel* operation = flagstat->run->operation();
            if (operation && operation->currentProgressOwner() == flagstat->run->owner()) {
                operation->setCurrentTask(QString());
                operation->setBamTask(QString());
            }
            done();
        };
        if (!self)
            return end();
        self->readFlagstat(flagstat, std::move(end));
    });
}

void WorkspaceModel::readFlagstat(const std::shared_ptr<FlagstatRun>& flagstat, std::function<void()> done)
{
    const std::shared_ptr<WorkspaceOwnedToolRun>& run = flagstat->run;
    if (!run->isCurrent())
        return done();
    const PipelineCommand command = AlignmentFlagstat::command(flagstat->samtools, flagstat->path,
                                                               ExecutionResourceBudget::current().threadLimit());
    logAlignmentFileLine(QStringLiteral("── samtools flagstat ──"));
    logAlignmentFileLine(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
    QPointer<WorkspaceModel> self(this);
    run->execute(
        command.arguments, runWorkspaceToolCommand, [self, flagstat, done](Outcome<ProcessRunner::Result> outcome) {
            const std::shared_ptr<WorkspaceOwnedToolRun>& run = flagstat->run;
            if (!self || !run->isCurrent())
                return done(); // stale or cancelled: nothing is said or stored
            run->setOutcome(OperationModel::OperationOutcome::failed);
            if (!outcome.ok()) {
                if (outcome.cancelled())
                    run->setOutcome(OperationModel::OperationOutcome::cancelled);
                else
                    self->logAlignmentFileLine(QStringLiteral("[Fehler] flagstat: ") + describeError(outcome.error()));
                return done();
            }
            const ProcessRunner::Result& result = outcome.value();
            if (!result.isSuccess()) {
                self->logAlignmentFileLine(QStringLiteral("[Fehler] flagstat exit ") + QString::number(result.exitCode)
                                           + QStringLiteral(": ") + result.stderrText);
                return done();
            }
            const std::optional<FlagstatData> counts = FlagstatData::parse(result.stdoutText);
            if (!counts || !self->m_bamFile)
                return done();
            // One assignment: the record changes as a whole and its revision moves on.
            BAMFile bam = *self->m_bamFile;
            bam.flagstat = *counts;
            self->setBamFile(bam);
            *flagstat->selectionRevision = self->m_bamSelectionRevision;
            run->setOutcome(OperationModel::OperationOutcome::success);
            self->logAlignmentFileLine(AlignmentFlagstat::summaryLine(*counts));
            done();
        });
}

} // namespace veltor
