// Annotation of a person's VCF from a database VCF that may name its contigs
// in the other style: renamed into the database's style, annotated, renamed
// back. Everything is made in a private working folder and only the indexed
// result is published, so a failed tool never leaves a partial file behind.

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Pipeline/CallingWorkingFolder_p.h"
#include "App/Models/PipelineModel.h"
#include "Services/Core/Error.h"
#include "Services/VariantCalling/PostProcessing/HarmonizedAnnotation.h"
#include "Services/VariantCalling/VCFPairPublication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltor {

struct PipelineModel::HarmonizedRun {
    HarmonizedRun() = default;
    HarmonizedRun(const HarmonizedRun&) = delete;
    HarmonizedRun& operator=(const HarmonizedRun&) = delete;
    // A run dropped mid-way (its model destroyed) removes what its own input
    // index attempt left; the working folder goes with its guard.
    ~HarmonizedRun()
    {
        if (indexingInput) {
            QFile::remove(input + QStringLiteral(".tbi"));
            QFile::remove(input + QStringLiteral(".csi"));
        }
    }

    QString input;
    QString ref;
    QString columns;
    bool inputUsesChrPrefix = true;
    QString chr2num;
    QString num2chr;
    QString outDir;
    QString stem;
    QString bcftools;
    std::optional<QString> tabix;
    CancellationToken token;
    std::function<void(std::optional<QString>)> done;
    // Set once this run started indexing the input: a failure then removes
    // what that attempt left beside the input.
    bool indexingInput = false;
    CallingWorkingFolder workingFolder;
    HarmonizedAnnotation::Files work;
};

namespace {

QString absolute(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool hasNonEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

void removeIgnoringErrors(const QString& path)
{
    QFile::remove(path);
}

} // namespace

void PipelineModel::harmonizedWarning(const QString& line)
{
    if (LogModel* log = m_log.data())
        log->log(line, LogLevel::info, false, true);
}

void PipelineModel::annotateHarmonized(const QString& input, const QString& ref, const QString& columns,
                                       bool geneVcfUsesChrPrefix, const QString& chr2num, const QString& num2chr,
                                       const QString& outDir, const QString& stem, const QString& bcftools,
                                       const std::optional<QString>& tabix, const CancellationToken& token,
                                       std::function<void(std::optional<QString>)> done)
{
    auto run = std::make_shared<HarmonizedRun>();
    run->input = absolute(input);
    run->ref = absolute(ref);
    run->columns = columns;
    run->inputUsesChrPrefix = geneVcfUsesChrPrefix;
    run->chr2num = absolute(chr2num);
    run->num2chr = absolute(num2chr);
    run->outDir = absolute(outDir);
    run->stem = stem;
    run->bcftools = bcftools;
    run->tabix = tabix;
    run->token = token;
    run->done = std::move(done);

    // Inputs are checked from their attributes before any tool opens them: a
    // FIFO or device would hold the tool, a missing file would only fail late.
    std::optional<QString> problem;
    if (!HarmonizedAnnotation::isPlainStem(stem))
        problem = QStringLiteral("ungültiger Dateiname \"") + stem + u'"';
    else if (const auto inputProblem = HarmonizedAnnotation::inputFileProblem(run->input))
        problem = QStringLiteral("Eingabe-VCF ") + *inputProblem;
    else if (const auto refProblem = HarmonizedAnnotation::inputFileProblem(run->ref))
        problem = QStringLiteral("Annotationsdatenbank ") + *refProblem;
    else if (const auto folderProblem = HarmonizedAnnotation::outputFolderProblem(run->outDir))
        problem = *folderProblem;
    if (problem) {
        harmonizedWarning(QStringLiteral("  [Warnung] Annotation ") + stem + QStringLiteral(" nicht möglich: ")
                          + *problem);
        QPointer<PipelineModel> self(this);
        QMetaObject::invokeMethod(
            this, [self, run] { self->finishHarmonized(run, std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    harmonizedIndexInput(run);
}

void PipelineModel::harmonizedIndexInput(const std::shared_ptr<HarmonizedRun>& run)
{
    QPointer<PipelineModel> self(this);
    const auto style = [self, run] {
        self->referenceUsesChrPrefix(run->ref, run->bcftools, run->token, [self, run](std::optional<bool> style) {
            if (!self)
                return;
            if (!self->vcfPublishGateIsOpen(run->token))
                return self->finishHarmonized(run, std::nullopt);
            self->harmonizedAnnotate(run, style);
        });
    };
    const QString tbi = run->input + QStringLiteral(".tbi");
    const QString csi = run->input + QStringLiteral(".csi");
    if (QFileInfo::exists(tbi) || QFileInfo::exists(csi))
        return style();

    run->indexingInput = true;
    const QString name = QFileInfo(run->input).fileName();
    runPipelineCommand(
        HarmonizedAnnotation::inputIndexCommand(run->input, run->bcftools, run->tabix), run->token,
        [self, run, name, tbi, csi, style](Outcome<ProcessRunner::Result> outcome) {
            if (!self)
                return;
            const bool gateOpen = self->vcfPublishGateIsOpen(run->token);
            if (!outcome.ok()) {
                if (gateOpen && !outcome.cancelled())
                    self->harmonizedWarning(QStringLiteral("  [Warnung] Index konnte nicht erstellt werden für ") + name
                                            + QStringLiteral(": ") + outcome.errorText());
                return self->finishHarmonized(run, std::nullopt);
            }
            if (!gateOpen)
                return self->finishHarmonized(run, std::nullopt);
            const bool indexPresent = hasNonEmptyFile(tbi) || hasNonEmptyFile(csi);
            if (!outcome.value().isSuccess() || !indexPresent) {
                self->harmonizedWarning(QStringLiteral("  [Warnung] Index für ") + name
                                        + QStringLiteral(" fehlgeschlagen: ")
                                        + HarmonizedAnnotation::errorHead(outcome.value().stderrText, 120));
                return self->finishHarmonized(run, std::nullopt);
            }
            run->indexingInput = false; // the index is made and stays
            style();
        });
}

void PipelineModel::harmonizedAnnotate(const std::shared_ptr<HarmonizedRun>& run,
                                       std::optional<bool> databaseUsesChrPrefix)
{
    try {
        run->workingFolder.prepare(callingTempDirectory(), run->stem, QStringLiteral("harmonized-annotation"));
    } catch (...) {
        harmonizedWarning(QStringLiteral("  [Warnung] Arbeitsordner für ") + run->stem
                          + QStringLiteral(" konnte nicht angelegt werden: ")
                          + describeError(std::current_exception()));
        return finishHarmonized(run, std::nullopt);
    }
    run->work = HarmonizedAnnotation::files(run->workingFolder.path(), run->stem);

    QPointer<PipelineModel> self(this);
    // The indexed result is published over <outDir>/<stem>.vcf.gz as one pair.
    const auto publish = [self, run](bool indexed) {
        if (!self)
            return;
        if (!indexed)
            return self->finishHarmonized(run, std::nullopt);
        const QString destination = HarmonizedAnnotation::files(run->outDir, run->stem).final;
        self->publishVCFPair(
            run->work.final, VCFPairPublication::indexPath(run->work.final), destination, run->token,
            [self, run, destination](Outcome<bool> outcome) {
                if (!self)
                    return;
                if (outcome.ok())
                    return self->finishHarmonized(run, outcome.value() ? std::optional(destination) : std::nullopt);
                if (!outcome.cancelled() && self->vcfPublishGateIsOpen(run->token))
                    self->harmonizedWarning(QStringLiteral("  [Warnung] ") + QFileInfo(destination).fileName()
                                            + QStringLiteral(" konnte nicht übernommen werden: ")
                                            + outcome.errorText());
                self->finishHarmonized(run, std::nullopt);
            });
    };

    if (!databaseUsesChrPrefix || *databaseUsesChrPrefix == run->inputUsesChrPrefix)
        return annotateVCFDirectly(run, publish);

    const HarmonizedAnnotation::Maps maps =
        HarmonizedAnnotation::maps(run->inputUsesChrPrefix, run->chr2num, run->num2chr);
    for (const QString& map : {maps.forward, maps.back}) {
        // bcftools would block on a FIFO given as its map.
        if (const auto problem = HarmonizedAnnotation::inputFileProblem(map)) {
            harmonizedWarning(QStringLiteral("  [Warnung] rename-chrs ") + run->stem
                              + QStringLiteral(" fehlgeschlagen: Umbenennungstabelle ") + *problem);
            return finishHarmonized(run, std::nullopt);
        }
    }
    const auto step = [self, run](std::function<void()> next) {
        return [self, run, next = std::move(next)](bool ok) {
            if (!self)
                return;
            if (!ok)
                return self->finishHarmonized(run, std::nullopt);
            next();
        };
    };
    const auto renameBack = [self, run, maps, publish] {
        self->runBCFTools(HarmonizedAnnotation::renameBackCommand(run->bcftools, maps.back, run->work.final,
                                                                  run->work.annotated, run->stem),
                          run->token, [self, run, publish](bool ok) {
                              if (!ok)
                                  return self->finishHarmonized(run, std::nullopt);
                              self->indexVCF(run, run->work.final, QStringLiteral("final ") + run->stem, publish);
                          });
    };
    const auto annotate = [self, run, step, renameBack] {
        self->runBCFTools(HarmonizedAnnotation::annotateCommand(run->bcftools, run->ref, run->columns,
                                                                run->work.annotated, run->work.renamed, run->stem),
                          run->token, step([self, run, step, renameBack] {
                              self->indexVCF(run, run->work.annotated, QStringLiteral("annot ") + run->stem,
                                             step(renameBack));
                          }));
    };
    runBCFTools(
        HarmonizedAnnotation::renameCommand(run->bcftools, maps.forward, run->work.renamed, run->input, run->stem),
        run->token, step([self, run, step, annotate] {
            self->indexVCF(run, run->work.renamed, QStringLiteral("renamed ") + run->stem, step(annotate));
        }));
}

void PipelineModel::annotateVCFDirectly(const std::shared_ptr<HarmonizedRun>& run, std::function<void(bool)> done)
{
    QPointer<PipelineModel> self(this);
    runBCFTools(HarmonizedAnnotation::annotateCommand(run->bcftools, run->ref, run->columns, run->work.final,
                                                      run->input, run->stem),
                run->token, [self, run, done = std::move(done)](bool ok) {
                    if (!self)
                        return;
                    if (!ok)
                        return done(false);
                    self->indexVCF(run, run->work.final, run->stem, done);
                });
}

void PipelineModel::indexVCF(const std::shared_ptr<HarmonizedRun>& run, const QString& file, const QString& label,
                             std::function<void(bool)> done)
{
    runBCFTools(HarmonizedAnnotation::indexCommand(file, label, run->bcftools, run->tabix), run->token,
                std::move(done));
}

void PipelineModel::runBCFTools(const PipelineCommand& command, const CancellationToken& token,
                                std::function<void(bool)> done)
{
    if (LogModel* log = m_log.data())
        log->log(command.logLine(), LogLevel::info, false, true);
    QPointer<PipelineModel> self(this);
    runPipelineCommand(
        command, token,
        [self, name = command.displayName, token, done = std::move(done)](Outcome<ProcessRunner::Result> outcome) {
            if (!self)
                return;
            // A cancel of the task or the operation ends the step silently.
            const bool gateOpen = self->vcfPublishGateIsOpen(token);
            if (!outcome.ok()) {
                if (gateOpen && !outcome.cancelled())
                    self->harmonizedWarning(QStringLiteral("  [Warnung] ") + name
                                            + QStringLiteral(" konnte nicht gestartet werden: ") + outcome.errorText());
                return done(false);
            }
            if (!gateOpen)
                return done(false);
            if (!outcome.value().isSuccess()) {
                self->harmonizedWarning(QStringLiteral("  [Warnung] ") + name + QStringLiteral(" fehlgeschlagen: ")
                                        + HarmonizedAnnotation::errorHead(outcome.value().stderrText, 200));
                return done(false);
            }
            done(true);
        });
}

void PipelineModel::finishHarmonized(const std::shared_ptr<HarmonizedRun>& run, std::optional<QString> result)
{
    if (run->indexingInput) {
        // A failed or interrupted index attempt of our own leaves nothing beside the input.
        removeIgnoringErrors(run->input + QStringLiteral(".tbi"));
        removeIgnoringErrors(run->input + QStringLiteral(".csi"));
        run->indexingInput = false;
    }
    // The intermediates and any partial result go with the working folder.
    run->workingFolder.remove([](const QString&) {});
    if (auto done = std::exchange(run->done, {}))
        done(std::move(result));
}

} // namespace veltor
