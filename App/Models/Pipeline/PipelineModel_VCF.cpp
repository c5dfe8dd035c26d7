// The calling steps' command runner: binds a tool's process to the foreground
// operation and hands its timing to the model's recorder.

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "Platform/ChildProcess.h"
#include "Services/Core/Error.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/VariantCalling/CallingCommandRunner.h"
#include "Services/VariantCalling/VCFHeaderCheck.h"
#include "Services/VariantCalling/VCFPairPublication.h"
#include "Services/VariantCalling/VCFPublishGate.h"

#include <QThread>

#include <atomic>

namespace veltor {

namespace {

// One command's process as the GUI thread knows it.
struct CallingProcessState {
    std::shared_ptr<ChildProcess> process;
    bool finished = false;
};

// The process callback: called on the runner's thread, it only hops to the
// model's thread, where the epoch read at `epoch` decides whether the process
// becomes the operation's active process or is stopped at once (a cancel came
// between preparing the command and its start).
ProcessRunner::ProcessRef registrationCallback(PipelineModel* model, std::optional<quint64> epoch,
                                               std::shared_ptr<CallingProcessState> state,
                                               std::function<OperationModel*()> operationOf)
{
    QPointer<PipelineModel> guard(model);
    // Lives on the model's thread as long as the callback, so posting to it is
    // safe even when the model is destroyed meanwhile.
    std::shared_ptr<QObject> relay(new QObject, [](QObject* object) { object->deleteLater(); });
    relay->moveToThread(model->thread());
    return [guard, epoch, state, relay, operationOf](const std::shared_ptr<ChildProcess>& process) {
        if (!process)
            return;
        auto registerProcess = [guard, epoch, state, operationOf, process] {
            if (!guard)
                return; // the model's end cancels the run, which stops the process
            OperationModel* operation = operationOf();
            if (!operation)
                return;
            if (epoch && *epoch != operation->processCancellationEpoch()) {
                OwnedProcessGroup::terminate(*process);
                return;
            }
            if (state && state->finished)
                return; // reported after the run ended: nothing left to stop
            if (state)
                state->process = process;
            operation->setActiveProcess(process);
        };
        if (QThread::currentThread() == relay->thread()) {
            registerProcess();
            return;
        }
        if (!QMetaObject::invokeMethod(relay.get(), registerProcess, Qt::QueuedConnection))
            OwnedProcessGroup::terminate(*process);
    };
}

} // namespace

PipelineRunContext PipelineModel::pipelineRunContext()
{
    QPointer<PipelineModel> self(this);
    const std::optional<quint64> epoch =
        m_operation ? std::optional<quint64>(m_operation->processCancellationEpoch()) : std::nullopt;
    PipelineRunContext context;
    context.processRef = registrationCallback(
        this, epoch, nullptr, [self]() -> OperationModel* { return self ? self->m_operation.data() : nullptr; });
    return context;
}

void PipelineModel::runPipelineCommand(const PipelineCommand& command, const CancellationToken& token,
                                       PipelineCommandDone done)
{
    if (token.isCancelled()) {
        // Nothing is started and nothing is recorded; the answer still comes
        // asynchronously, as for every other outcome.
        QMetaObject::invokeMethod(
            m_callingCommands.receiver(),
            [done = std::move(done)] {
                done(Outcome<ProcessRunner::Result>::failure(std::make_exception_ptr(CancellationError())));
            },
            Qt::QueuedConnection);
        return;
    }
    // Read now, on this thread, right before the command is handed off.
    QPointer<PipelineModel> self(this);
    const std::optional<quint64> epoch =
        m_operation ? std::optional<quint64>(m_operation->processCancellationEpoch()) : std::nullopt;
    auto state = std::make_shared<CallingProcessState>();
    ProcessRunner::ProcessRef processRef = registrationCallback(
        this, epoch, state, [self]() -> OperationModel* { return self ? self->m_operation.data() : nullptr; });
    PipelineCommandExecutor executor = makePipelineCommandExecutor();
    m_callingCommands.start(
        token,
        [executor = std::move(executor), command, processRef](const CancellationToken& runToken) {
            return CallingCommandRunner::run(executor, command, processRef, runToken);
        },
        [self, state, done = std::move(done)](Outcome<ProcessRunner::Result> outcome) {
            state->finished = true;
            // A finished process must not stay the operation's process: a later
            // cancel would signal a group that may since belong to another run.
            if (self && state->process) {
                if (OperationModel* operation = self->m_operation.data()) {
                    if (operation->activeProcess() == state->process)
                        operation->setActiveProcess(nullptr);
                }
            }
            done(std::move(outcome));
        });
}

QString PipelineModel::technicalToolLaunchFailureMessage(const QString& tool, const std::exception& error)
{
    return CallingCommandRunner::launchFailureMessage(tool, error);
}

bool PipelineModel::vcfPublishGateIsOpen(const CancellationToken& task) const
{
    const bool taskIsCancelled = task.isCancelled();
    const bool operationIsCancelling = m_operation && m_operation->isCancelling();
    return VCFPublishGate::isOpen(taskIsCancelled, operationIsCancelling);
}

void PipelineModel::publishVCFPair(const QString& workingVCF, const QString& workingIndex,
                                   const QString& destinationVCF, const CancellationToken& token,
                                   std::function<void(Outcome<bool>)> done)
{
    if (!vcfPublishGateIsOpen(token)) {
        QMetaObject::invokeMethod(
            m_callingCommands.receiver(), [done = std::move(done)] { done(Outcome<bool>::success(false)); },
            Qt::QueuedConnection);
        return;
    }
    // The worker cannot read the operation; a cancel seen here on this thread
    // stays seen for the rest of the publication.
    auto operationCancelled = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::Connection watch;
    if (OperationModel* operation = m_operation.data()) {
        QPointer<OperationModel> watched(operation);
        watch = connect(operation, &OperationModel::isCancellingChanged, m_callingCommands.receiver(),
                        [watched, operationCancelled] {
                            if (watched && watched->isCancelling())
                                *operationCancelled = true;
                        });
    }
    auto watchHolder = std::make_shared<QMetaObject::Connection>(watch);
    m_callingCommands.start(
        token,
        [workingVCF, workingIndex, destinationVCF, operationCancelled](const CancellationToken& runToken) {
            auto gate = [&runToken, operationCancelled] {
                return VCFPublishGate::isOpen(runToken.isCancelled(), operationCancelled->load());
            };
            return VCFPairPublication::publish(workingVCF, workingIndex, destinationVCF, gate, runToken);
        },
        [watchHolder, done = std::move(done)](Outcome<bool> outcome) {
            QObject::disconnect(*watchHolder);
            done(std::move(outcome));
        });
}

void PipelineModel::warnIfVCFHeaderIncomplete(const QString& vcf, const CancellationToken& token,
                                              std::function<void()> done)
{
    QPointer<PipelineModel> self(this);
    m_callingCommands.start(
        token, [vcf](const CancellationToken& runToken) { return VCFHeaderCheck::check(vcf, runToken); },
        [self, vcf, token, done = std::move(done)](Outcome<std::optional<QStringList>> outcome) {
            // A cancel that came while the header was read still silences it.
            if (self && self->m_log && !token.isCancelled() && outcome.ok() && outcome.value()) {
                for (const QString& issue : *outcome.value())
                    self->m_log->log(VCFHeaderCheck::warningLine(vcf, issue), LogLevel::info, false, true);
            }
            if (done)
                done();
        });
}

} // namespace veltor
