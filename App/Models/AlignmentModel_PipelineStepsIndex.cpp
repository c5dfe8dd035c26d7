#include "App/Models/AlignmentModel.h"

#include "App/Models/AppState.h"
#include "App/Models/OperationModel.h"
#include "Services/Core/Async.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/AlignmentCommandBuilder.h"
#include "Services/Pipeline/BGZFValidator.h"
#include "Services/Process/FileSizeProbe.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"

#include <QFileInfo>

namespace veltor {
namespace {

// The state of one index-and-flagstat step, shared by its callbacks.
struct IndexFlagstatStep {
    AlignmentModel::StepDone done;
    CancellationToken token;
    CancellationToken indexToken;
    CancellationToken flagstatToken;
    std::shared_ptr<ProgressHeartbeatHandle> heartbeat;
    std::optional<quint64> generation;
    std::optional<Outcome<ProcessRunner::Result>> flagstat;
    // Set once the step's result is known; delivered when flagstat has ended too.
    std::optional<AlignmentModel::AlignStepResult> result;
    bool indexConfirmed = false;
    bool delivered = false;
};

struct IndexRun {
    ProcessRunner::Result result;
    bool pairConfirmed = false;
};

} // namespace

qint64 AlignmentModel::expectedIndexBytes(qint64 bamBytes)
{
    return bamBytes < 200'000'000 ? 1'000'000 : bamBytes / 200;
}

int AlignmentModel::threadCountFromText(const QString& cpu)
{
    bool ok = false;
    const int value = cpu.toInt(&ok);
    return ok ? std::max(1, value) : 1;
}

QString AlignmentModel::alignmentToolFailureMessage(const QString& tool, const ProcessRunner::Result& result) const
{
    return TechnicalToolFailurePresentation::failureMessage(tool, result);
}

void AlignmentModel::step7And8_indexAndFlagstat(const QString& samtools, const QString& cpu, const QString& outBAM,
                                                StepDone done, CancellationToken token)
{
    logLine(QString());
    logLine(QStringLiteral("── Schritt 7-8/8: samtools index + flagstat (parallel) ──"));
    if (m_operation)
        m_operation->advanceStep(7, QStringLiteral("BAM indexieren"));
    setAlignPhaseLabel(l10n(QStringLiteral("pipeline.align.step78IndexStats")));
    if (m_operation)
        m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.step78IndexStatsTask")));

    const QString indexPath = outBAM + QStringLiteral(".bai");
    auto step = std::make_shared<IndexFlagstatStep>();
    step->done = std::move(done);
    step->token = token;
    step->indexToken = CancellationToken::linkedTo(token);
    step->flagstatToken = CancellationToken::linkedTo(token);
    if (m_appState) {
        ProgressHeartbeatRequest request;
        request.label = QStringLiteral("BAM indexieren · Indexdatei wächst");
        request.operationLabel = QStringLiteral("samtools index");
        request.watchFile = indexPath;
        request.estimatedBytes = expectedIndexBytes(FileSizeProbe::fileSizeBytes(outBAM));
        request.stepProgressRange = ProgressHeartbeatRequest::StepProgressRange{0.0, 0.85};
        step->heartbeat = m_appState->startHeartbeat(request);
    }

    const qint64 threads = threadCountFromText(cpu);
    const QStringList indexCommand =
        AlignmentCommandBuilder::samtoolsIndexCommand(samtools, outBAM, threads, std::nullopt).arguments;
    const QStringList flagstatCommand =
        AlignmentCommandBuilder::samtoolsFlagstatCommand(samtools, outBAM, threads).arguments;
    if (m_operation)
        step->generation = m_operation->beginActiveProcessRegistration();

    QPointer<AlignmentModel> guard(this);
    const std::optional<quint64> generation = step->generation;
    ProcessRunner::Options options;
    // Each started process is tied to the operation so its cancel stops it.
    options.processRef = [guard, generation](const std::shared_ptr<ChildProcess>& process) {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, generation, process] {
                if (guard && guard->m_operation)
                    guard->m_operation->registerActiveProcess(process, generation);
            },
            Qt::QueuedConnection);
    };

    // Every way out: the heartbeat stops, the generation closes, and the
    // result is delivered once flagstat has ended as well.
    const auto deliver = [this, step] {
        if (step->delivered || !step->result || !step->flagstat)
            return;
        step->delivered = true;
        if (step->heartbeat)
            step->heartbeat->cancel();
        if (m_operation)
            m_operation->deregisterActiveProcesses(step->generation);
        if (step->done)
            step->done(*step->result);
    };
    const auto finish = [step, deliver](AlignStepResult result) {
        if (step->result)
            return;
        step->result = result;
        if (!step->flagstat)
            step->flagstatToken.cancel();
        deliver();
    };
    const auto cancelled = [this, step] { return step->token.isCancelled() || operationCancelling(); };

    const auto judgeFlagstat = [this, step, finish, cancelled] {
        Outcome<ProcessRunner::Result>& outcome = *step->flagstat;
        if (!outcome.ok()) {
            if (cancelled() || outcome.cancelled())
                return finish(AlignStepResult::cancelled);
            logLine(QStringLiteral("[Fehler] samtools flagstat: ") + outcome.errorText());
        }
        if (cancelled())
            return finish(AlignStepResult::cancelled);
        if (!outcome.ok() || !outcome.value().isSuccess()) {
            setLastError(QStringLiteral("samtools flagstat fehlgeschlagen"));
            logLine(QStringLiteral("[Fehler] samtools flagstat fehlgeschlagen"));
            return finish(AlignStepResult::failed);
        }
        logLine(outcome.value().stdoutText);
        finish(AlignStepResult::success);
    };

    runInBackground(
        this, step->flagstatToken,
        [flagstatCommand, options](const CancellationToken& token) {
            return ProcessRunner::run(flagstatCommand, token, options);
        },
        [step, deliver, judgeFlagstat](Outcome<ProcessRunner::Result> outcome) {
            step->flagstat = std::move(outcome);
            if (step->indexConfirmed && !step->result)
                judgeFlagstat();
            deliver();
        });

    runInBackground(
        this, step->indexToken,
        [indexCommand, options, outBAM, indexPath](const CancellationToken& token) {
            IndexRun run{ProcessRunner::run(indexCommand, token, options), false};
            // The pair is judged by its content, whatever the BAM is called (the
            // alignment indexes its working BAM before publishing it): the BAM's
            // header and the index's tables must agree. Off the GUI thread, as
            // it reads both files.
            if (run.result.exitCode == 0)
                run.pairConfirmed = FileSizeProbe::fileSizeBytes(outBAM) > 0
                    && FileSizeProbe::fileSizeBytes(indexPath) > 0 && BGZFValidator::isValidBAMPair(outBAM, indexPath);
            return run;
        },
        [this, step, outBAM, finish, cancelled, judgeFlagstat](Outcome<IndexRun> outcome) {
            if (!outcome.ok()) {
                if (cancelled() || outcome.cancelled())
                    return finish(AlignStepResult::cancelled);
                try {
                    std::rethrow_exception(outcome.error());
                } catch (const std::exception& error) {
                    setLastError(TechnicalToolFailurePresentation::launchFailureMessage(
                        QStringLiteral("samtools index"), error));
                }
                logLine(QStringLiteral("[Fehler] samtools index: ") + outcome.errorText());
                return finish(AlignStepResult::failed);
            }
            if (cancelled())
                return finish(AlignStepResult::cancelled);
            const ProcessRunner::Result& result = outcome.value().result;
            if (result.exitCode != 0) {
                setLastError(alignmentToolFailureMessage(QStringLiteral("samtools index"), result));
                logLine(QStringLiteral("[Fehler] samtools index: exit ") + QString::number(result.exitCode));
                return finish(AlignStepResult::failed);
            }
            if (!outcome.value().pairConfirmed) {
                setLastError(QStringLiteral("BAM/BAI-Integrität nicht bestätigt"));
                logLine(QStringLiteral("[Fehler] BAM/BAI-Integrität nicht bestätigt"));
                return finish(AlignStepResult::failed);
            }
            logLine(QStringLiteral("✅ Index erstellt: ") + QFileInfo(outBAM).fileName() + QStringLiteral(".bai"));
            if (m_operation)
                m_operation->advanceStep(8, QStringLiteral("flagstat"));
            step->indexConfirmed = true;
            if (step->flagstat)
                judgeFlagstat();
        });
}

} // namespace veltor
