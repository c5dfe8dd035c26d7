// Step 2 of the alignment: fastp trims the reads into the temporary folder and
// writes its reports beside the future BAM. A failing fastp never stops the
// run: the untrimmed reads go on to the aligner.
#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/AppState.h"
#include "App/Models/LogModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Core/Async.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/AlignmentCommandBuilder.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"
#include "Services/Tools/KnownToolIssues.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>

#include <csignal>
#include <stdexcept>

namespace veltor {

namespace {

// The non-empty lines of `text`, the last `count` of them.
QStringList lastLines(const QString& text, int count)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(line);
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

struct FastpRun {
    QString r1;
    std::optional<QString> r2;
    AlignmentFastpArtifacts files;
    QStringList arguments;
    std::shared_ptr<ProgressHeartbeatHandle> heartbeat;
    std::shared_ptr<ChildProcess> process; // set once fastp has started
    QDateTime startedAt;
};

} // namespace

void AlignmentModel::step2_fastpTrim(const QString& r1, const std::optional<QString>& r2, const QString& outDir,
                                     const QString& base, int safeThreads, const AlignmentRunPreferences& prefs,
                                     std::function<void(FastpStepResult)> done)
{
    const std::optional<ToolPaths> tools = m_tools ? std::optional<ToolPaths>(m_tools->tools()) : std::nullopt;
    const QString tempDir =
        m_workspace && !m_workspace->tempDirectory().isEmpty() ? m_workspace->tempDirectory() : QStringLiteral("/tmp");
    const FastpStepResult untrimmed{r1, r2, AlignStepResult::success};
    QPointer<AlignmentModel> self(this);

    if (!prefs.fastqTrimEnabled || !tools || !tools->fastp) {
        log(!prefs.fastqTrimEnabled ? QStringLiteral("  Schritt 2/8: Trimming deaktiviert ✓")
                                    : QStringLiteral("  Schritt 2/8: fastp nicht installiert, Trimming übersprungen"));
        warnUnconvertedPhred64(r1, [done, untrimmed] { done(untrimmed); });
        return;
    }
    const QString fastp = *tools->fastp;

    // Preparation, encoding check and the run itself, after the version check.
    auto trim = [self, r1, r2, outDir, base, safeThreads, tempDir, fastp, done]() {
        if (!self)
            return;
        AlignmentModel& model = *self;
        model.log(QString());
        model.log(QStringLiteral("── Schritt 2/8: fastp Trimming ──"));
        if (model.m_operation) {
            model.m_operation->advanceStep(2, QStringLiteral("Qualitäts-Trimming"));
            model.m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.step2Fastp")));
        }
        model.setAlignPhaseLabel(l10n(QStringLiteral("pipeline.align.step2QualTrimming")));
        model.setAlignProgress(0.05);

        auto run = std::make_shared<FastpRun>();
        run->r1 = r1;
        run->r2 = r2;
        run->files = PipelineArtifactRegistry::fastpArtifacts(outDir, tempDir, base, r1, r2);
        const int threads = std::clamp(safeThreads, 1, 8);
        model.detectFASTQQualityEncoding(
            r1, [self, run, threads, safeThreads, fastp, done](FASTQQualityEncoding encoding) {
                if (!self)
                    return;
                AlignmentModel& model = *self;
                const bool phred64 = encoding == FASTQQualityEncoding::phred64;
                const AlignmentFastpArtifacts& files = run->files;
                run->arguments =
                    AlignmentCommandBuilder::fastpTrimCommand(fastp, run->r1, run->r2, files.trimmedR1, files.trimmedR2,
                                                              files.htmlReport, files.jsonReport, threads, phred64)
                        .arguments;
                const auto sizeText = [&model](const QString& path) {
                    return model.m_workspace ? WorkspaceModel::fileSizeMB(path) : QString();
                };
                if (phred64)
                    model.log(QStringLiteral("  fastp --phred64: Qualitäten werden nach Phred+33 umgerechnet"));
                model.log(QStringLiteral("  Modus: ")
                          + (run->r2 ? QStringLiteral("Paired-end (R1+R2)") : QStringLiteral("Single-end (R1)")));
                if (safeThreads < 9)
                    model.log(QStringLiteral("  Threads: ") + QString::number(threads) + QStringLiteral(" (von ")
                              + QString::number(safeThreads) + QStringLiteral(" verfügbar)"));
                else
                    model.log(QStringLiteral("  Threads: ") + QString::number(threads) + QStringLiteral(" (von ")
                              + QString::number(safeThreads)
                              + QStringLiteral(" angefragt; auf 8 begrenzt, da ein gzip-Writer pro Datei das "
                                               "Durchsatz-Limit ist)"));
                model.log(QStringLiteral("  R1 Input: ") + QFileInfo(run->r1).fileName() + QStringLiteral(" (")
                          + sizeText(run->r1) + QStringLiteral(")"));
                if (run->r2)
                    model.log(QStringLiteral("  R2 Input: ") + QFileInfo(*run->r2).fileName() + QStringLiteral(" (")
                              + sizeText(*run->r2) + QStringLiteral(")"));
                model.log(QStringLiteral("  Reports: ") + QFileInfo(files.htmlReport).fileName() + QStringLiteral(", ")
                          + QFileInfo(files.jsonReport).fileName());
                model.log(QStringLiteral("$ ") + ProcessRunner::commandString(run->arguments));

                if (model.m_appState) {
                    AppState::HeartbeatRequest heartbeat;
                    heartbeat.label = QStringLiteral("fastp Trimming");
                    heartbeat.operationLabel = QStringLiteral("Qualitäts-Trimming · wartet auf fastp-Status");
                    heartbeat.warnOnStall = false;
                    heartbeat.logTicks = true;
                    heartbeat.heartbeatIntervals = QList<quint64>{10, 20, 30, 60};
                    heartbeat.maxAdaptiveInterval = 120;
                    run->heartbeat = model.m_appState->startHeartbeat(heartbeat);
                }
                model.log(QStringLiteral("  Fortschritt: fastp --verbose meldet verarbeitete Reads; Veltor zeigt keine "
                                         "komprimierte Output-Größe mehr als Prozent-Ersatz."));
                if (model.m_operation)
                    model.m_operation->setCurrentTask(l10n(QStringLiteral("pipeline.align.step2QualTrimmingTask")));
                model.setFastpLastReportedReads(0);
                run->startedAt = QDateTime::currentDateTimeUtc();
                const std::optional<quint64> epoch = model.m_operation
                    ? std::optional<quint64>(model.m_operation->processCancellationEpoch())
                    : std::nullopt;

                // Both callbacks come on the runner's thread: they only parse there
                // and hand the rest to the main thread.
                QPointer<QObject> receiver(&model);
                ProcessRunner::Options options;
                options.acceptedExitCodes = {0};
                options.processRef = [receiver, self, run, epoch](const std::shared_ptr<ChildProcess>& process) {
                    const bool posted = receiver
                        && QMetaObject::invokeMethod(
                                            receiver.data(),
                                            [self, run, epoch, process] {
                                                if (!self)
                                                    return;
                                                self->adoptFastpProcess(process, epoch);
                                                if (self->m_operation && self->m_operation->activeProcess() == process)
                                                    run->process = process;
                                            },
                                            Qt::QueuedConnection);
                    if (!posted && process)
                        OwnedProcessGroup::terminate(*process);
                };
                options.onLine = [receiver, self](const QString& line) {
                    const std::optional<qint64> count = fastpVerboseReadCount(line);
                    if (!count || !receiver)
                        return;
                    QMetaObject::invokeMethod(
                        receiver.data(),
                        [self, count = *count] {
                            if (self)
                                self->takeFastpReadCount(count);
                        },
                        Qt::QueuedConnection);
                };
                const QStringList arguments = run->arguments;
                runInBackground(
                    &model, CancellationToken::linkedTo(model.m_lifetime),
                    [arguments, options](const CancellationToken& token) {
                        return ProcessRunner::run(arguments, token, options);
                    },
                    [self, run, done](Outcome<ProcessRunner::Result> outcome) {
                        if (!self)
                            return;
                        AlignmentModel& model = *self;
                        const FastpStepResult untrimmed{run->r1, run->r2, AlignStepResult::success};
                        std::optional<ProcessRunner::Result> result;
                        if (outcome.ok()) {
                            result = outcome.value();
                        } else {
                            try {
                                std::rethrow_exception(outcome.error());
                            } catch (const std::exception& error) {
                                model.log(QStringLiteral("⚠ ")
                                          + TechnicalToolFailurePresentation::launchFailureMessage(
                                              QStringLiteral("fastp"), error));
                            } catch (...) {
                                model.log(QStringLiteral("⚠ ")
                                          + TechnicalToolFailurePresentation::launchFailureMessage(
                                              QStringLiteral("fastp"), std::runtime_error("unknown")));
                            }
                        }
                        if (run->heartbeat)
                            run->heartbeat->cancel();
                        // Only fastp is cleared: a process registered since belongs to someone else.
                        if (model.m_operation && run->process && model.m_operation->activeProcess() == run->process)
                            model.m_operation->setActiveProcess(nullptr);
                        const double elapsed = double(run->startedAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
                        // A trimmed file of a run that did not finish is no result; the
                        // untrimmed reads are used instead, so nothing partial is left behind.
                        const auto removePartialOutputs = [run] {
                            for (const std::optional<QString>& path :
                                 {std::optional<QString>(run->files.trimmedR1), run->files.trimmedR2}) {
                                if (path && *path != run->r1 && path != run->r2 && QFileInfo(*path).isFile())
                                    QFile::remove(*path);
                            }
                        };

                        if (model.m_operation && model.m_operation->isCancelling()) {
                            removePartialOutputs();
                            FastpStepResult cancelled = untrimmed;
                            cancelled.result = AlignStepResult::cancelled;
                            done(cancelled);
                            return;
                        }
                        if (result && result->isSuccess()) {
                            const AlignmentFastpArtifacts& files = run->files;
                            model.setFastqTrimFiles(files.trimmedR1, run->r2 ? files.trimmedR2 : std::nullopt);
                            const std::optional<FastpSummary> summary =
                                model.m_workspace ? WorkspaceModel::parseFastpJSON(files.jsonReport) : std::nullopt;
                            if (summary) {
                                const QLocale locale;
                                model.log(QStringLiteral("  ── fastp Report ──"));
                                model.log(QStringLiteral("  Reads vor Filter:   ")
                                          + locale.toString(summary->readsBefore) + QStringLiteral(" (")
                                          + summary->basesBeforeHuman + QStringLiteral(")"));
                                model.log(QStringLiteral("  Reads nach Filter:  ")
                                          + locale.toString(summary->readsAfter) + QStringLiteral(" (")
                                          + summary->basesAfterHuman + QStringLiteral(")  → ")
                                          + summary->passedPercent);
                                model.log(QStringLiteral("  Q20 vor→nach:       ") + summary->q20Before
                                          + QStringLiteral(" → ") + summary->q20After);
                                model.log(QStringLiteral("  Q30 vor→nach:       ") + summary->q30Before
                                          + QStringLiteral(" → ") + summary->q30After);
                                model.log(QStringLiteral("  Duplication:        ") + summary->duplicationRate);
                                if (summary->adapterLine)
                                    model.log(QStringLiteral("  Adapter:            ") + *summary->adapterLine);
                                model.log(QStringLiteral("  Filter-Gründe:      passed ")
                                          + QString::number(summary->passed) + QStringLiteral(", low-quality ")
                                          + QString::number(summary->lowQuality) + QStringLiteral(", too-short ")
                                          + QString::number(summary->tooShort) + QStringLiteral(", too-many-N ")
                                          + QString::number(summary->tooManyN));
                            } else {
                                const QStringList tail = lastLines(result->stderrText, 20);
                                if (!tail.isEmpty()) {
                                    model.log(QStringLiteral("  ── fastp stderr (Tail) ──"));
                                    for (const QString& line : tail)
                                        model.log(QStringLiteral("    ") + line);
                                }
                            }
                            const auto sizeText = [&model](const QString& path) {
                                return model.m_workspace ? WorkspaceModel::fileSizeMB(path) : QString();
                            };
                            model.log(QStringLiteral("  R1 Output: ") + QFileInfo(files.trimmedR1).fileName()
                                      + QStringLiteral(" (") + sizeText(files.trimmedR1) + QStringLiteral(")"));
                            if (run->r2 && files.trimmedR2)
                                model.log(QStringLiteral("  R2 Output: ") + QFileInfo(*files.trimmedR2).fileName()
                                          + QStringLiteral(" (") + sizeText(*files.trimmedR2) + QStringLiteral(")"));
                            model.log(QString::asprintf("✅ Trimming abgeschlossen in %.1fs", elapsed));
                            done(FastpStepResult{files.trimmedR1, run->r2 ? files.trimmedR2 : std::nullopt,
                                                 AlignStepResult::success});
                            return;
                        }
                        if (result) {
                            if (const std::optional<QString> signal = result->signalName()) {
                                model.log(QStringLiteral("⚠ fastp abgestürzt (") + *signal + QStringLiteral(", Code ")
                                          + QString::number(result->exitCode) + QStringLiteral(")"));
                                if (result->exitCode == SIGBUS)
                                    model.log(
                                        QStringLiteral("  Hinweis: SIGBUS kann auftreten, wenn das externe Volume "
                                                       "oder eine gemappte Tool-Bibliothek während des Laufs "
                                                       "kurzzeitig nicht verfügbar ist."));
                            } else {
                                model.log(QStringLiteral("⚠ fastp fehlgeschlagen (exit ")
                                          + QString::number(result->exitCode) + QStringLiteral(")"));
                            }
                            for (const QString& line : lastLines(result->stderrText, 10))
                                model.log(QStringLiteral("    ") + line);
                        } else {
                            model.log(QStringLiteral("⚠ fastp konnte nicht gestartet werden"));
                        }
                        removePartialOutputs();
                        model.log(QStringLiteral("⚠ Verwende Original-Dateien (ohne Trimming)"));
                        done(untrimmed);
                    });
            });
    };

    if (!r2) {
        trim();
        return;
    }
    // A fastp version known to mangle paired reads must not run at all.
    runInBackground(
        this, CancellationToken::linkedTo(m_lifetime),
        [fastp](const CancellationToken& token) {
            try {
                ProcessRunner::Options options;
                options.acceptedExitCodes = {0};
                const ProcessRunner::Result result =
                    ProcessRunner::run({fastp, QStringLiteral("--version")}, token, options);
                return result.stdoutText + QStringLiteral(" ") + result.stderrText;
            } catch (...) {
                return QString();
            }
        },
        [self, trim, done, untrimmed](Outcome<QString> outcome) {
            if (!self)
                return;
            const QString version = outcome.ok() ? outcome.value() : QString();
            if (const std::optional<QString> reason = KnownToolIssues::brokenReason(QStringLiteral("fastp"), version)) {
                self->setError(l10n(QStringLiteral("error.align.trimmingAborted"), *reason));
                self->log(QStringLiteral("  ❌ ") + *reason);
                self->log(QStringLiteral("  Tipp: Tools-Tab, Rechtsklick auf die fastp-Version, "
                                         "Vorgaengerversion installieren."));
                FastpStepResult cancelled = untrimmed;
                cancelled.result = AlignStepResult::cancelled;
                done(cancelled);
                return;
            }
            trim();
        });
}

} // namespace veltor
