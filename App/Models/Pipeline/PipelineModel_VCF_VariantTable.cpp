// The variant table of a published annotated VCF (the annotation step's third
// sub-step): bcftools query writes the nine columns to a file in the working
// folder, which is streamed through the column check into
// "<name>.variants.tsv" beside the VCF. Nothing passes through the process
// runner's capped capture, so a whole genome's table is written whole; only a
// cancel stops the step, every other problem is a warning.

#include "App/Models/OperationModel.h"
#include "App/Models/Pipeline/VCFAnnotationFile_p.h"
#include "App/Models/PipelineModel.h"
#include "Services/Core/Async.h"
#include "Services/Core/Error.h"
#include "Services/Core/Localization.h"
#include "Services/VariantCalling/PostProcessing/VariantTableExport.h"

#include <QFileInfo>
#include <QPointer>

namespace veltor {

void PipelineModel::exportVariantTable(const std::shared_ptr<VCFAnnotationFile>& file)
{
    const VCFFileInput& input = file->input;
    if (OperationModel* operation = m_operation.data()) {
        operation->setActiveProcess(nullptr);
        operation->advanceStep(3, QStringLiteral("TSV exportieren"));
        operation->setCurrentTask(l10n(QStringLiteral("pipeline.vcf.exportTsv"), QString::number(input.number),
                                       QString::number(input.total)));
    }
    logInfo(QStringLiteral("  Schritt 3/3: TSV exportieren + Spaltenvalidierung…"));
    const QString queryOutput = VariantTableExport::queryOutputPath(file->folder.path(), file->artifacts.variantsTSV);
    const PipelineCommand command =
        VariantTableExport::queryCommand(input.bcftools, file->artifacts.annotatedVCF, queryOutput);
    logInfo(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
    QPointer<PipelineModel> self(this);
    runPipelineCommand(command, input.token, [self, file, queryOutput](Outcome<ProcessRunner::Result> outcome) {
        if (!self)
            return;
        const VCFFileInput& input = file->input;
        if (OperationModel* operation = self->m_operation.data())
            operation->setActiveProcess(nullptr);
        if (self->vcfStepCancelling(input.token) || outcome.cancelled()
            || (outcome.ok() && outcome.value().wasCancelled))
            return file->finish(VCFFileOutcome::cancelled);
        if (!outcome.ok()) {
            self->logInfo(QStringLiteral("⚠️ TSV-Export übersprungen: kein Output"));
            return file->finish(VCFFileOutcome::next);
        }
        const ProcessRunner::Result& result = outcome.value();
        // A VCF without records gives an empty file: nothing to validate.
        if (!result.isSuccess() || QFileInfo(queryOutput).size() == 0) {
            self->logInfo(QStringLiteral("⚠️ TSV-Export übersprungen: ") + result.stderrText.left(120));
            return file->finish(VCFFileOutcome::next);
        }
        self->validateVariantTable(file, queryOutput);
    });
}

void PipelineModel::validateVariantTable(const std::shared_ptr<VCFAnnotationFile>& file, const QString& queryOutput)
{
    const QString destination = file->artifacts.variantsTSV;
    const CancellationToken stepToken = file->input.token;
    QPointer<PipelineModel> self(this);
    m_vcfAnnotationWork.start(
        this,
        [queryOutput, destination, stepToken](const CancellationToken& own) {
            const CancellationToken token = CancellationToken::linkedTo(stepToken);
            const auto link = own.onCancel([token] { token.cancel(); });
            return VariantTableExport::validateAndPublish(queryOutput, destination, token);
        },
        [self, file, destination](Outcome<VariantTableExport::Result> outcome) {
            if (!self)
                return;
            if (self->vcfStepCancelling(file->input.token) || outcome.cancelled())
                return file->finish(VCFFileOutcome::cancelled);
            if (!outcome.ok()) {
                // The table is a by-product of the published VCF: a failed write
                // is an alert and a log line, not a failed step.
                const QString message = QStringLiteral("TSV konnte nicht geschrieben werden: ") + outcome.errorText();
                self->logInfo(QStringLiteral("[Fehler] ") + message);
                self->raiseErrorAlert(message);
                return file->finish(VCFFileOutcome::next);
            }
            const VariantTableExport::Result& result = outcome.value();
            const auto& counts = result.counts;
            constexpr int columns = VariantTableValidator::expectedColumns;
            for (const auto& dropped : counts.droppedDetails) {
                if (dropped.tooLong)
                    self->logInfo(QStringLiteral("  ⚠️ Zeile zu lang, entfernt: ") + dropped.excerpt);
                else
                    self->logInfo(QStringLiteral("  ⚠️ Spaltenanzahl %1 ≠ %2: ").arg(dropped.pieces).arg(columns)
                                  + dropped.excerpt);
            }
            if (counts.dropped > counts.droppedDetails.size())
                self->logInfo(QStringLiteral("  ⚠️ … %1 weitere Zeile(n) ohne eigene Warnung")
                                  .arg(counts.dropped - counts.droppedDetails.size()));
            if (counts.dropped > 0)
                self->logInfo(
                    QStringLiteral("  ⚠️ %1 Zeile(n) mit falscher Spaltenanzahl entfernt").arg(counts.dropped));
            self->logInfo(QStringLiteral("  ✓ Tab-Validierung: %1/%2 Zeilen korrekt (%3 Spalten)")
                              .arg(counts.kept)
                              .arg(counts.candidates)
                              .arg(columns));
            if (!result.written)
                self->logInfo(QStringLiteral("⚠️ TSV leer nach Validierung, Datei nicht geschrieben"));
            else
                self->logInfo(
                    QStringLiteral("✅ TSV: %1 (%2 Varianten)").arg(QFileInfo(destination).fileName()).arg(counts.kept));
            file->finish(VCFFileOutcome::next);
        });
}

} // namespace veltor
