// The optional Kraken2/Bracken classification of the EBV contig's reads, and
// the blocking command runner the EBV step's worker uses.

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Platform/ChildProcess.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/VariantCalling/CallingCommandRunner.h"

#include <QDir>
#include <QPointer>

#include <atomic>

namespace veltor {

namespace {

// One command's process, seen from the runner thread and then this thread.
struct BoundProcess {
    std::shared_ptr<ChildProcess> process;
};

} // namespace

int PipelineModel::ebvThreadCount() const
{
    const int limit = m_threadLimit ? m_threadLimit() : ExecutionResourceBudget::current(m_defaults).threadLimit();
    return std::max(1, limit);
}

PipelineModel::EBVClassificationInputs PipelineModel::ebvClassificationInputs() const
{
    EBVClassificationInputs inputs;
    if (const ToolsModel* tools = m_tools.data()) {
        inputs.kraken2 = tools->tools().kraken2;
        inputs.bracken = tools->tools().bracken;
    }
    if (m_kraken2DatabaseEnvironment) {
        inputs.environmentDatabase = m_kraken2DatabaseEnvironment();
    } else if (qEnvironmentVariableIsSet("KRAKEN2_DB")) {
        inputs.environmentDatabase = qEnvironmentVariable("KRAKEN2_DB");
    }
    const WorkspaceModel* workspace = m_workspace.data();
    if (workspace)
        inputs.referenceLibrary = workspace->referenceLibraryPath();
    inputs.tempDirectory =
        workspace && !workspace->tempDirectory().isEmpty() ? workspace->tempDirectory() : QDir::tempPath();
    return inputs;
}

PipelineModel::BlockingCommandRunner PipelineModel::blockingCommandRunner()
{
    const ProcessRunner::ProcessRef registerWithOperation = pipelineRunContext().processRef;
    const PipelineCommandExecutor executor = makePipelineCommandExecutor();
    QPointer<PipelineModel> self(this);
    QObject* receiver = m_callingCommands.receiver();
    return [registerWithOperation, executor, self, receiver](const PipelineCommand& command,
                                                             const CancellationToken& token) {
        auto bound = std::make_shared<BoundProcess>();
        const ProcessRunner::ProcessRef processRef = [registerWithOperation,
                                                      bound](const std::shared_ptr<ChildProcess>& process) {
            bound->process = process;
            registerWithOperation(process);
        };
        // Posted after the registration, so it runs after it on the model's thread.
        const auto unbind = [self, receiver, bound] {
            QMetaObject::invokeMethod(
                receiver,
                [self, bound] {
                    OperationModel* operation = self ? self->m_operation.data() : nullptr;
                    if (operation && bound->process && operation->activeProcess() == bound->process)
                        operation->setActiveProcess(nullptr);
                },
                Qt::QueuedConnection);
        };
        try {
            ProcessRunner::Result result = CallingCommandRunner::run(executor, command, processRef, token);
            unbind();
            return result;
        } catch (...) {
            unbind();
            throw;
        }
    };
}

void PipelineModel::runOptionalKrakenBracken(const QString& bam, const std::optional<QString>& reference,
                                             const QString& contig, const QString& samtools,
                                             const QString& outputDirectory, const QString& stem,
                                             const CancellationToken& token,
                                             std::function<void(KrakenBrackenClassification::Result)> done)
{
    Q_UNUSED(outputDirectory) // nothing is written there; the caller publishes
    const EBVClassificationInputs inputs = ebvClassificationInputs();
    KrakenBrackenClassification::Request request;
    request.kraken2 = inputs.kraken2;
    request.bracken = inputs.bracken;
    request.alignment = bam;
    request.reference = reference;
    request.contig = contig;
    request.samtools = samtools;
    request.tempDirectory = inputs.tempDirectory;
    request.stem = stem;
    QPointer<PipelineModel> self(this);
    const int threads = ebvThreadCount(); // the worker must not call into the model
    request.threads = [threads] { return threads; };
    // The worker cannot read the operation; a cancel seen here stays seen.
    auto cancelling = std::make_shared<std::atomic<bool>>(m_operation && m_operation->isCancelling());
    const QMetaObject::Connection watch = watchOperationCancelling(cancelling);
    const BlockingCommandRunner runCommand = blockingCommandRunner();
    QObject* receiver = m_callingCommands.receiver();
    const auto log = [self, receiver](const QString& line) {
        QMetaObject::invokeMethod(
            receiver,
            [self, line] {
                if (self && self->m_log)
                    self->m_log->log(line, LogLevel::info, false, true);
            },
            Qt::QueuedConnection);
    };
    m_callingCommands.start(
        token,
        [request, inputs, runCommand, cancelling, log](const CancellationToken& runToken) mutable {
            request.database =
                KrakenBrackenClassification::databaseFolder(inputs.environmentDatabase, inputs.referenceLibrary);
            const auto checkCancelled = [&runToken, cancelling] {
                runToken.throwIfCancelled();
                if (cancelling->load())
                    throw CancellationError();
            };
            const auto runTool = [&runCommand, &runToken](const PipelineCommand& command) {
                return runCommand(command, runToken);
            };
            return KrakenBrackenClassification::run(request, runTool, checkCancelled, log);
        },
        [watch, done = std::move(done)](Outcome<KrakenBrackenClassification::Result> outcome) {
            QObject::disconnect(watch);
            if (outcome.ok()) {
                done(outcome.value());
                return;
            }
            // Only a cancel before the start ends here: the call itself never throws.
            done({std::nullopt, std::nullopt, KrakenBrackenClassification::Status::cancelled,
                  KrakenBrackenClassification::Status::cancelled});
        });
}

} // namespace veltor
