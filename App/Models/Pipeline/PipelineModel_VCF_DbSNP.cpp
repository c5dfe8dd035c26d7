// The dbSNP identifier annotation step: for every primary VCF, rsIDs from the
// installed dbSNP (renaming the sample's contigs into dbSNP's RefSeq or other
// naming and back where they differ), fallback identifiers for the rest, the
// annotated VCF published with its index beside the input, then its variant
// table (PipelineModel_VCF_VariantTable.cpp).

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/Pipeline/VCFAnnotationFile_p.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Platform/PosixError.h"
#include "Services/Core/Async.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/PipelineArtifactRegistry.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/VariantCalling/CallingCommandRunner.h"
#include "Services/VariantCalling/PostProcessing/DbsnpContigMatch.h"
#include "Services/VariantCalling/PostProcessing/VCFStepNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace veltor {
namespace {

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

void writeMap(const QString& path, const QList<ContigNaming::RenameLine>& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ContigNaming::renderMap(lines)) < 0
        || !file.flush())
        throw PosixError(EIO, path);
}

// What sub-step 1 will run: the plan and, for a rename, the two maps written.
struct DbsnpRun {
    DbsnpContigMatch::Plan plan;
    QString toDatabaseMap;
    QString backMap;
};

} // namespace

void PipelineModel::setAnnotationDatabaseProbe(std::function<AnnotationDatabases()> probe)
{
    m_annotationDatabases = std::move(probe);
}

PipelineModel::AnnotationDatabases PipelineModel::annotationDatabases() const
{
    return m_annotationDatabases ? m_annotationDatabases() : AnnotationDatabases{};
}

void PipelineModel::annotateVCF()
{
    annotateVCF(std::nullopt, CancellationToken());
}

void PipelineModel::annotateVCF(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                                std::function<void(bool cancelled)> done)
{
    VCFStepDefinition definition;
    definition.tag = QStringLiteral("vcf_annotate");
    definition.totalSteps = 3;
    definition.firstStepLabel = QStringLiteral("rsID-Annotation");
    definition.currentTask = QStringLiteral("rsID-Annotation");
    definition.headerTitle = QStringLiteral("VCF Annotieren");
    definition.openingRuleLength = 38;
    definition.progressKey = QStringLiteral("pipeline.vcf.annotatingFile");
    definition.closingText = QStringLiteral("Annotieren abgeschlossen");
    definition.closingRuleLength = 40;
    definition.runName = QStringLiteral("VCF Annotieren");
    QPointer<PipelineModel> self(this);
    definition.summarySettings = [self]() -> QList<std::pair<QString, QString>> {
        const AnnotationDatabases databases = self ? self->annotationDatabases() : AnnotationDatabases{};
        const auto onOff = [](bool on) { return on ? QStringLiteral("an") : QStringLiteral("aus"); };
        return {{QStringLiteral("dbSNP"), onOff(databases.dbsnpInstalled)},
                {QStringLiteral("ClinVar"), onOff(databases.clinvarInstalled)}};
    };
    runVCFStep(
        definition, identity, token,
        [self](const VCFFileInput& input, VCFFileDone fileDone) {
            if (self)
                self->annotateOneVCF(input, std::move(fileDone));
        },
        std::move(done));
}

void PipelineModel::annotateOneVCF(const VCFFileInput& input, VCFFileDone done)
{
    auto file = std::make_shared<VCFAnnotationFile>();
    file->input = input;
    file->artifacts = PipelineArtifactRegistry::vcfAnnotationArtifacts(input.vcf);
    file->done = std::move(done);
    const WorkspaceModel* workspace = m_workspace.data();
    const QString temp =
        workspace && !workspace->tempDirectory().isEmpty() ? workspace->tempDirectory() : QDir::tempPath();
    try {
        file->folder.prepare(temp, VCFStepNaming::workingSampleID(fileNameOf(input.vcf)),
                             QStringLiteral("vcf-annotation"));
    } catch (...) {
        reportVCFStepError(QStringLiteral("VCF-Annotation-Arbeitsverzeichnis konnte nicht vorbereitet werden: ")
                               + describeError(std::current_exception()),
                           true);
        return file->finish(VCFFileOutcome::leaveLoop);
    }
    file->workingAnnotatedVCF = file->inFolder(fileNameOf(file->artifacts.annotatedVCF));
    logInfo(QStringLiteral("        Out: ") + fileNameOf(file->artifacts.annotatedVCF));

    const std::optional<QString> library = workspace ? workspace->referenceLibraryPath() : std::nullopt;
    const bool installed = annotationDatabases().dbsnpInstalled;
    if (installed && library && !library->isEmpty())
        return annotateWithDbsnp(file, QDir(*library).filePath(QString::fromLatin1(dbsnpFileName)));
    logInfo(QStringLiteral("  ℹ️ dbSNP nicht vorhanden, nur CHROM:POS:REF:ALT als ID"));
    setFallbackIDs(file, input.vcf);
}

void PipelineModel::annotateWithDbsnp(const std::shared_ptr<VCFAnnotationFile>& file, const QString& dbsnp)
{
    const VCFFileInput& input = file->input;
    if (OperationModel* operation = m_operation.data())
        operation->setCurrentTask(l10n(QStringLiteral("pipeline.vcf.rsIdsFromDbsnp"), QString::number(input.number),
                                       QString::number(input.total)));
    logInfo(QStringLiteral("  Schritt 1/3: rsID-Annotation mit dbSNP…"));

    // dbSNP names its contigs by RefSeq accession; a sample in "chr1" or "1"
    // naming would match nothing. The headers decide, read off this thread
    // (dbSNP is large, and a FIFO or device in its place is refused unread).
    const QString folder = file->folder.path();
    const QString sample = input.vcf;
    const CancellationToken stepToken = input.token;
    QPointer<PipelineModel> self(this);
    m_vcfAnnotationWork.start(
        this,
        [sample, dbsnp, folder, stepToken](const CancellationToken& own) {
            const CancellationToken token = CancellationToken::linkedTo(stepToken);
            const auto link = own.onCancel([token] { token.cancel(); });
            DbsnpRun run;
            run.plan = DbsnpContigMatch::plan(DbsnpContigMatch::readContigs(sample, token),
                                              DbsnpContigMatch::readContigs(dbsnp, token));
            if (run.plan.kind == DbsnpContigMatch::Plan::Kind::renameSample) {
                run.toDatabaseMap = folder + QStringLiteral("/_veltor_to_dbsnp.txt");
                run.backMap = folder + QStringLiteral("/_veltor_from_dbsnp.txt");
                writeMap(run.toDatabaseMap, run.plan.toDatabase);
                writeMap(run.backMap, run.plan.back);
            }
            return run;
        },
        [self, file, dbsnp](Outcome<DbsnpRun> outcome) {
            if (!self)
                return;
            const VCFFileInput& input = file->input;
            if (self->vcfStepCancelling(input.token) || outcome.cancelled())
                return file->finish(VCFFileOutcome::cancelled);
            if (!outcome.ok()) {
                self->logInfo(QStringLiteral("  ⚠️ dbSNP-Annotation fehlgeschlagen, übersprungen: ")
                              + outcome.errorText().left(120));
                return self->setFallbackIDs(file, input.vcf);
            }
            const DbsnpRun& run = outcome.value();
            const QString output = file->inFolder(fileNameOf(file->artifacts.dbsnpTempVCF));
            QList<PipelineCommand> commands;
            switch (run.plan.kind) {
            case DbsnpContigMatch::Plan::Kind::mismatch:
                // Reported, not silent: without this line the run would look as if
                // dbSNP had simply not known any of the variants.
                self->logInfo(QStringLiteral("  ⚠️ dbSNP passt nicht zur Probe, keine rsIDs: ") + run.plan.reason);
                return self->setFallbackIDs(file, input.vcf);
            case DbsnpContigMatch::Plan::Kind::direct:
                commands.append(VCFCommandBuilder::dbsnpAnnotateCommand(input.bcftools, dbsnp, input.vcf, output));
                break;
            case DbsnpContigMatch::Plan::Kind::renameSample: {
                const ToolsModel* tools = self->m_tools.data();
                const std::optional<QString> tabix = tools ? tools->tools().tabix : std::nullopt;
                if (!tabix) {
                    self->logInfo(QStringLiteral(
                        "  ⚠️ dbSNP-Annotation fehlgeschlagen, übersprungen: tabix nicht gefunden"));
                    return self->setFallbackIDs(file, input.vcf);
                }
                const QString renamed = file->inFolder(VCFStepNaming::workingSampleID(fileNameOf(input.vcf))
                                                       + QStringLiteral(".dbsnp_names.vcf.gz"));
                commands.append(
                    DbsnpContigMatch::renameContigsCommand(input.bcftools, run.toDatabaseMap, input.vcf, renamed));
                commands.append(VCFCommandBuilder::tabixIndexCommand(*tabix, renamed));
                commands.append(DbsnpContigMatch::annotateAndRenameBackCommand(input.bcftools, dbsnp, run.backMap,
                                                                               renamed, output));
                break;
            }
            }
            self->runDbsnpCommands(file, commands, 0);
        });
}

void PipelineModel::runDbsnpCommands(const std::shared_ptr<VCFAnnotationFile>& file,
                                     const QList<PipelineCommand>& commands, qsizetype index)
{
    const VCFFileInput& input = file->input;
    if (index == commands.size()) {
        logInfo(QStringLiteral("  ✅ rsIDs aus dbSNP gesetzt"));
        return setFallbackIDs(file, file->inFolder(fileNameOf(file->artifacts.dbsnpTempVCF)));
    }
    const PipelineCommand& command = commands[index];
    logInfo(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
    QPointer<PipelineModel> self(this);
    runPipelineCommand(command, input.token, [self, file, commands, index](Outcome<ProcessRunner::Result> outcome) {
        if (!self)
            return;
        const VCFFileInput& input = file->input;
        if (OperationModel* operation = self->m_operation.data())
            operation->setActiveProcess(nullptr);
        if (!outcome.ok()) {
            if (self->vcfStepCancelling(input.token) || outcome.cancelled())
                return file->finish(VCFFileOutcome::cancelled);
            self->logInfo(QStringLiteral("  ⚠️ dbSNP-Annotation Fehler: ") + outcome.errorText());
            return self->setFallbackIDs(file, input.vcf);
        }
        const ProcessRunner::Result& result = outcome.value();
        if (self->vcfStepCancelling(input.token) || result.wasCancelled)
            return file->finish(VCFFileOutcome::cancelled);
        if (!result.stderrText.isEmpty())
            if (LogModel* log = self->m_log.data())
                log->logOutput(result.stderrText);
        if (!result.isSuccess()) {
            self->logInfo(QStringLiteral("  ⚠️ dbSNP-Annotation fehlgeschlagen, übersprungen: ")
                          + result.stderrText.left(120));
            return self->setFallbackIDs(file, input.vcf);
        }
        self->runDbsnpCommands(file, commands, index + 1);
    });
}

void PipelineModel::setFallbackIDs(const std::shared_ptr<VCFAnnotationFile>& file, const QString& source)
{
    const VCFFileInput& input = file->input;
    if (vcfStepCancelling(input.token))
        return file->finish(VCFFileOutcome::cancelled);
    if (OperationModel* operation = m_operation.data()) {
        operation->advanceStep(2, QStringLiteral("Fallback-IDs setzen"));
        operation->setCurrentTask(l10n(QStringLiteral("pipeline.vcf.settingFallbackIds"), QString::number(input.number),
                                       QString::number(input.total)));
    }
    logInfo(QStringLiteral("  Schritt 2/3: Fallback-IDs für Varianten ohne rsID…"));
    const PipelineCommand command =
        VCFCommandBuilder::fallbackIDAnnotateCommand(input.bcftools, source, file->workingAnnotatedVCF);
    logInfo(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
    QPointer<PipelineModel> self(this);
    runPipelineCommand(command, input.token, [self, file, source](Outcome<ProcessRunner::Result> outcome) {
        if (!self)
            return;
        const VCFFileInput& input = file->input;
        if (OperationModel* operation = self->m_operation.data())
            operation->setActiveProcess(nullptr);
        if (!outcome.ok()) {
            if (self->vcfStepCancelling(input.token) || outcome.cancelled())
                return file->finish(VCFFileOutcome::cancelled);
            self->reportVCFStepError(CallingCommandRunner::launchFailureMessage(QStringLiteral("bcftools"), outcome.error()), true);
            self->logInfo(QStringLiteral("[Fehler] bcftools VCF-Annotation konnte nicht gestartet werden: ")
                          + outcome.errorText());
            return file->finish(VCFFileOutcome::next);
        }
        const ProcessRunner::Result& result = outcome.value();
        if (self->vcfStepCancelling(input.token) || result.wasCancelled)
            return file->finish(VCFFileOutcome::cancelled);
        if (source != input.vcf)
            QFile::remove(source);
        if (!result.stderrText.isEmpty())
            if (LogModel* log = self->m_log.data())
                log->logOutput(result.stderrText);
        if (self->vcfStepCancelling(input.token))
            return file->finish(VCFFileOutcome::cancelled);
        if (!result.isSuccess()) {
            const QString message = result.stderrText.isEmpty() ? result.stdoutText : result.stderrText;
            self->reportVCFStepError(message, false);
            self->logInfo(QStringLiteral("[Fehler] Annotieren: ") + message);
            return file->finish(VCFFileOutcome::next);
        }
        self->logInfo(QStringLiteral("✅ Annotiert (Arbeitsdatei): ") + fileNameOf(file->workingAnnotatedVCF));
        self->indexAndPublishVCF(file->workingAnnotatedVCF, file->artifacts.annotatedVCF, input.number, input.total,
                                 QStringLiteral("Annotation"), false, input.token,
                                 [self, file](VCFFileOutcome published) {
                                     if (!self)
                                         return;
                                     if (published != VCFFileOutcome::next)
                                         return file->finish(published);
                                     self->exportVariantTable(file);
                                 });
    });
}

} // namespace veltor
