// The VCF quality statistics step: bcftools stats over every primary VCF, the
// report kept whole beside the VCF and summarised in the log.

#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "Services/Analysis/SampleQC/VCFQualityCalculator.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/VariantCalling/CallingCommandRunner.h"
#include "Services/VariantCalling/PostProcessing/VCFStatsReport.h"
#include "Services/VariantCalling/PostProcessing/VCFStepNaming.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace veltor {

void PipelineModel::varQC(const std::optional<PipelineRunIdentity>& identity, const CancellationToken& token,
                          std::function<void(bool)> done)
{
    VCFStepDefinition definition;
    definition.tag = QStringLiteral("vcf_varqc");
    definition.totalSteps = 1;
    definition.firstStepLabel = QStringLiteral("VCF Qualitätsstatistik");
    definition.headerTitle = QStringLiteral("VCF Qualitätsstatistik");
    definition.openingRuleLength = 30;
    definition.progressKey = QStringLiteral("pipeline.vcf.analysingFile");
    definition.closingText = QStringLiteral("VarQC abgeschlossen");
    definition.closingRuleLength = 45;
    definition.runName = QStringLiteral("VCF VarQC");
    definition.statistics = true;
    QPointer<PipelineModel> self(this);
    runVCFStep(
        definition, identity, token,
        [self](const VCFFileInput& input, VCFFileDone fileDone) {
            if (self)
                self->statisticsOfOneVCF(input, std::move(fileDone));
        },
        std::move(done));
}

void PipelineModel::varQC()
{
    varQC(std::nullopt, CancellationToken());
}

void PipelineModel::statisticsOfOneVCF(const VCFFileInput& input, VCFFileDone done)
{
    const QFileInfo vcf(input.vcf);
    const QString statistics = vcf.dir().filePath(VCFStepNaming::statisticsFileName(vcf.fileName()));
    logInfo(QStringLiteral("        Out: ") + QFileInfo(statistics).fileName());
    const PipelineCommand command = VCFCommandBuilder::statsCommand(input.bcftools, input.vcf);
    logInfo(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
    QPointer<PipelineModel> self(this);
    runPipelineCommand(command, input.token, [self, input, statistics, done](Outcome<ProcessRunner::Result> outcome) {
        if (!self)
            return;
        if (!outcome.ok()) {
            if (self->vcfStepCancelling(input.token) || outcome.cancelled())
                return done(VCFFileOutcome::cancelled);
            try {
                std::rethrow_exception(outcome.error());
            } catch (const std::exception& error) {
                self->reportVCFStepError(CallingCommandRunner::launchFailureMessage(QStringLiteral("bcftools"), error),
                                         true);
            } catch (...) {
                self->reportVCFStepError(CallingCommandRunner::launchFailureMessage(QStringLiteral("bcftools"),
                                                                                    std::runtime_error("unknown")),
                                         true);
            }
            self->logInfo(QStringLiteral("[Fehler] bcftools VCF-Qualitätsstatistik konnte nicht gestartet werden: ")
                          + outcome.errorText());
            return done(VCFFileOutcome::next);
        }
        const ProcessRunner::Result& result = outcome.value();
        if (self->vcfStepCancelling(input.token) || result.wasCancelled)
            return done(VCFFileOutcome::cancelled);
        // A report that hit the capture limit is refused, never stored cut.
        if (result.outputTruncated) {
            self->reportVCFStepError(
                QStringLiteral("VCF-Qualitätsstatistik wurde abgeschnitten. Die bisherige Statistik bleibt erhalten."),
                true);
            return done(VCFFileOutcome::next);
        }
        const bool ranCleanly = result.exitCode == 0 && !result.terminatedBySignal && !result.timedOut;
        if (ranCleanly && result.stdoutText.trimmed().isEmpty()) {
            self->reportVCFStepError(
                QStringLiteral("VCF-Qualitätsstatistik ist leer. Die bisherige Statistik bleibt erhalten."), true);
            return done(VCFFileOutcome::next);
        }
        if (!self->m_operation)
            return done(VCFFileOutcome::next);
        LogModel* log = self->m_log.data();
        if (!ranCleanly) {
            if (!result.stderrText.isEmpty() && log)
                log->logOutput(result.stderrText);
            const QString detail = result.stderrText.isEmpty() ? result.stdoutText : result.stderrText;
            self->reportVCFStepError(detail, false);
            self->logInfo(QStringLiteral("[Fehler] VarQC: ") + detail);
            return done(VCFFileOutcome::next);
        }
        // The runner keeps the report's text without its final line break;
        // the file gets it back, as bcftools wrote it.
        const QString report = result.stdoutText + u'\n';
        if (!log || !log->writeDataFile(report, statistics)) {
            self->reportVCFStepError(QStringLiteral("VCF-Qualitätsstatistik konnte nicht gespeichert werden."), true);
            return done(VCFFileOutcome::next);
        }
        self->logInfo(QStringLiteral("✅ Statistik gespeichert: ") + QFileInfo(statistics).fileName());
        const QByteArray bytes = report.toUtf8();
        for (const QString& line : VCFStatsReport::summaryLines(bytes))
            self->logInfo(line);
        if (const std::optional<VCFQualityMetrics> metrics = VCFQualityCalculator::parseBcftoolsStats(bytes))
            self->logInfo(QStringLiteral("  ") + metrics->logSummary());
        done(VCFFileOutcome::next);
    });
}

} // namespace veltor
