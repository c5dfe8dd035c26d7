// The generic VCF rewriting pass (hard filter, soft filter, normalisation)
// and the index-and-publish sequence it shares with the annotation step. Each
// input is rewritten into its own private working folder and reaches the
// output only as a checked VCF/TBI pair; the input is only read.

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Pipeline/CallingWorkingFolder_p.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/Process/TechnicalToolFailurePresentation.h"
#include "Services/Suite/Foundation/ToolPaths.h"
#include "Services/VariantCalling/CallingCommandRunner.h"
#include "Services/VariantCalling/PostProcessing/VCFStepNaming.h"
#include "Services/VariantCalling/VCFPairPublication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace veltor {

namespace {

void removeWorkingPair(const QString& workingVCF)
{
    QFile::remove(workingVCF);
    QFile::remove(VCFPairPublication::indexPath(workingVCF));
}

bool isPairError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VCFPairPublication::PairError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void PipelineModel::runVCFFilterPass(const QString& tag, const QString& taskLabel, const QString& headerTitle,
                                     const QString& filterDescLine, const QString& outputSuffix, const QString& runDesc,
                                     const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                                     VCFFilterCommandMaker makeCommand, std::function<void(bool)> done)
{
    VCFStepDefinition definition;
    definition.tag = tag;
    definition.totalSteps = 1;
    definition.firstStepLabel = taskLabel;
    definition.currentTask = taskLabel;
    definition.headerTitle = headerTitle;
    definition.openingRuleLength = 22;
    definition.descriptionLine = filterDescLine;
    definition.progressKey = QStringLiteral("pipeline.vcf.filteringFile");
    definition.closingText = runDesc + QStringLiteral(" abgeschlossen");
    definition.closingRuleLength = 43;
    definition.runName = runDesc;
    QPointer<PipelineModel> self(this);
    runVCFStep(
        definition, identity, token,
        [self, outputSuffix, makeCommand = std::move(makeCommand)](const VCFFileInput& input, VCFFileDone fileDone) {
            if (!self)
                return;
            self->filterOneVCF(outputSuffix, makeCommand, input, std::move(fileDone));
        },
        std::move(done));
}

void PipelineModel::filterOneVCF(const QString& outputSuffix, const VCFFilterCommandMaker& makeCommand,
                                 const VCFFileInput& input, VCFFileDone done)
{
    const QFileInfo inputInfo(input.vcf);
    const QString destination =
        inputInfo.dir().filePath(VCFStepNaming::derivedFileName(inputInfo.fileName(), outputSuffix));

    // The working folder lives exactly as long as this input's processing:
    // every way out goes through `finish`, which removes it first.
    auto folder = std::make_shared<CallingWorkingFolder>();
    const WorkspaceModel* workspace = m_workspace.data();
    const QString temp =
        workspace && !workspace->tempDirectory().isEmpty() ? workspace->tempDirectory() : QDir::tempPath();
    try {
        folder->prepare(temp, VCFStepNaming::workingSampleID(inputInfo.fileName()), QStringLiteral("vcf-filter"));
    } catch (...) {
        reportVCFStepError(QStringLiteral("VCF-Filter-Arbeitsverzeichnis konnte nicht vorbereitet werden: ")
                               + describeError(std::current_exception()),
                           true);
        return done(VCFFileOutcome::leaveLoop);
    }
    auto finish = std::make_shared<VCFFileDone>([folder, done = std::move(done)](VCFFileOutcome outcome) {
        folder->remove([](const QString&) {});
        done(outcome);
    });
    const QString workingVCF = QDir(folder->path()).filePath(QFileInfo(destination).fileName());
    logInfo(QStringLiteral("        Out: ") + QFileInfo(destination).fileName());

    PipelineCommand header;
    header.displayName = QStringLiteral("bcftools VCF header for filter tags");
    header.arguments = {input.bcftools, QStringLiteral("view"), QStringLiteral("-h"), input.vcf};
    logInfo(QStringLiteral("$ ") + ProcessRunner::commandString(header.arguments));
    QPointer<PipelineModel> self(this);
    runPipelineCommand(
        header, input.token,
        [self, input, workingVCF, destination, makeCommand, finish](Outcome<ProcessRunner::Result> headerOutcome) {
            if (!self)
                return;
            // A header that was not read whole counts as none; nothing is reported.
            std::optional<QString> headerText;
            if (headerOutcome.ok() && headerOutcome.value().isSuccess() && !headerOutcome.value().outputTruncated)
                headerText = headerOutcome.value().stdoutText;
            if (self->vcfStepCancelling(input.token))
                return (*finish)(VCFFileOutcome::cancelled);

            const PipelineCommand command = makeCommand(input.bcftools, input.vcf, workingVCF, headerText);
            self->logInfo(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
            self->runPipelineCommand(
                command, input.token,
                [self, input, workingVCF, destination, finish](Outcome<ProcessRunner::Result> outcome) {
                    if (!self)
                        return;
                    if (!outcome.ok()) {
                        if (self->vcfStepCancelling(input.token) || outcome.cancelled())
                            return (*finish)(VCFFileOutcome::cancelled);
                        self->reportVCFStepError(CallingCommandRunner::launchFailureMessage(QStringLiteral("bcftools"), outcome.error()), true);
                        self->logInfo(QStringLiteral("[Fehler] bcftools VCF-Filter konnte nicht gestartet werden: ")
                                      + outcome.errorText());
                        return (*finish)(VCFFileOutcome::next);
                    }
                    const ProcessRunner::Result& result = outcome.value();
                    if (self->vcfStepCancelling(input.token) || result.wasCancelled)
                        return (*finish)(VCFFileOutcome::cancelled);
                    if (!result.stderrText.isEmpty())
                        if (LogModel* log = self->m_log.data())
                            log->logOutput(result.stderrText);
                    if (!result.isSuccess()) {
                        const QString message = result.stderrText.isEmpty() ? result.stdoutText : result.stderrText;
                        self->reportVCFStepError(message, false);
                        self->logInfo(QStringLiteral("[Fehler] Filtern: ") + message);
                        return (*finish)(VCFFileOutcome::next);
                    }
                    self->logInfo(QStringLiteral("✅ Gefiltert (Arbeitsdatei): ") + QFileInfo(workingVCF).fileName());
                    self->indexAndPublishVCF(workingVCF, destination, input.number, input.total,
                                             QStringLiteral("Filter"), true, input.token,
                                             [finish](VCFFileOutcome published) { (*finish)(published); });
                });
        });
}

void PipelineModel::indexAndPublishVCF(const QString& workingVCF, const QString& destination, int number, int total,
                                       const QString& word, bool announce, const CancellationToken& token,
                                       VCFFileDone done)
{
    const QString notPublished = QStringLiteral(". ") + word + QStringLiteral(" wird nicht publiziert.");
    const ToolsModel* tools = m_tools.data();
    const std::optional<QString> tabix = tools ? tools->tools().tabix : std::nullopt;
    if (!tabix) {
        reportVCFStepError(QStringLiteral("tabix nicht gefunden") + notPublished, true);
        return done(VCFFileOutcome::leaveLoop);
    }
    if (OperationModel* operation = m_operation.data())
        operation->setCurrentTask(
            l10n(QStringLiteral("pipeline.vcf.creatingIndex"), QString::number(number), QString::number(total)));
    if (announce)
        logInfo(QStringLiteral("  → tabix -p vcf ") + QFileInfo(destination).fileName());
    QPointer<PipelineModel> self(this);
    runPipelineCommand(
        VCFCommandBuilder::tabixIndexCommand(*tabix, workingVCF), token,
        [self, workingVCF, destination, notPublished, token, done](Outcome<ProcessRunner::Result> outcome) {
            if (!self)
                return;
            if (!outcome.ok()) {
                if (self->vcfStepCancelling(token) || outcome.cancelled())
                    return done(VCFFileOutcome::cancelled);
                self->reportVCFStepError(QStringLiteral("tabix konnte nicht gestartet werden") + notPublished, true);
                return done(VCFFileOutcome::leaveLoop);
            }
            const ProcessRunner::Result& result = outcome.value();
            if (self->vcfStepCancelling(token) || result.wasCancelled) {
                removeWorkingPair(workingVCF);
                return done(VCFFileOutcome::cancelled);
            }
            if (!result.isSuccess()) {
                const QString message =
                    TechnicalToolFailurePresentation::failureMessage(QStringLiteral("tabix"), result);
                self->reportVCFStepError(message, true);
                self->logInfo(QStringLiteral("[Fehler] tabix: ") + message);
                removeWorkingPair(workingVCF);
                return done(VCFFileOutcome::leaveLoop);
            }
            const auto invalidPair = [self, workingVCF, notPublished, done] {
                self->reportVCFStepError(QStringLiteral("VCF/TBI-Paarvalidierung fehlgeschlagen") + notPublished, true);
                removeWorkingPair(workingVCF);
                done(VCFFileOutcome::leaveLoop);
            };
            if (!std::holds_alternative<PipelineArtifactValidationCases::Valid>(
                    PipelineArtifactRegistry::validateWithRequiredIndexes({PipelineArtifactKind::vcfGZ, workingVCF})))
                return invalidPair();
            // The pair is walked whole (every BGZF member, the complete index) on
            // a worker before the move; a cancel up to the move publishes nothing.
            self->publishVCFPair(workingVCF, VCFPairPublication::indexPath(workingVCF), destination, token,
                                 [self, workingVCF, destination, token, invalidPair, done](Outcome<bool> published) {
                                     if (!self)
                                         return;
                                     if (!published.ok()) {
                                         if (isPairError(published.error()))
                                             return invalidPair();
                                         removeWorkingPair(workingVCF);
                                         if (published.cancelled() || self->vcfStepCancelling(token))
                                             return done(VCFFileOutcome::cancelled);
                                         self->reportVCFStepError(
                                             QStringLiteral("VCF/TBI-Paar konnte nicht publiziert werden: ")
                                                 + published.errorText(),
                                             true);
                                         return done(VCFFileOutcome::leaveLoop);
                                     }
                                     if (!published.value()) {
                                         // The gate closed: a cancel came before the move.
                                         removeWorkingPair(workingVCF);
                                         return done(VCFFileOutcome::cancelled);
                                     }
                                     self->warnIfVCFHeaderIncomplete(destination, token, [self, done] {
                                         if (!self)
                                             return;
                                         self->logInfo(QStringLiteral("  → VCF/TBI-Paar publiziert"));
                                         done(VCFFileOutcome::next);
                                     });
                                 });
        });
}

} // namespace veltor
