#include "App/Models/PipelineModel.h"

// The analysis operations that workflow steps call. Each arrives with its own
// subsystem (variant calling, exports, locus analyses, typing, reports) and
// replaces its line here; until then the step fails with a message naming it,
// so a workflow never counts a step as done that did not run.

namespace veltor {

void PipelineModel::callVariantsFromBAM(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::callVariants));
}

void PipelineModel::runFastp(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::qcCheck));
}

void PipelineModel::analyzeMTHaplogroup(const std::optional<QString>&, const std::optional<PipelineRunIdentity>&,
                                        PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::mtHaplogroup));
}

void PipelineModel::runMitochondrialArtifactGenerationFromBAM(const QString&, const QString&,
                                                              const std::optional<PipelineRunIdentity>&,
                                                              PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::extractMT));
}

void PipelineModel::callEBVVariants(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::ebvVCF));
}

void PipelineModel::analyzeAldyPGx(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::aldyPGx));
}

void PipelineModel::analyzeRepeatExpansions(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::expansionHunter));
}

void PipelineModel::runKIRT1KPipelineStepFromWorkflow(const PipelineRunIdentity&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::kirT1KAnalysis));
}

void PipelineModel::analyzeT1KHLA(bool, const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::t1kHLATyping));
}

void PipelineModel::analyzeKILDA(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::kildaAnalysis));
}

void PipelineModel::analyzeTelomeres(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::telomereContent));
}

void PipelineModel::analyzeSecondaryFindings(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::secondaryFindings));
}

void PipelineModel::annotateVCF(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::vcfAnnotate));
}

void PipelineModel::filterVCF(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::vcfFilter));
}

void PipelineModel::varQC(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::vcfVarQC));
}

void PipelineModel::extractMicroarrayRAW(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::extractMicroarray));
}

void PipelineModel::exportUnmappedReads(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::unmappedReads));
}

void PipelineModel::generateHLAReport(const std::optional<PipelineRunIdentity>&, PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::hlaReport));
}

void PipelineModel::generateMedicalGenomicsReportFromPipeline(const std::optional<PipelineRunIdentity>&,
                                                              PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::medicalReport));
}

void PipelineModel::generatePharmacogeneticsReportFromPipeline(const std::optional<PipelineRunIdentity>&,
                                                               PipelineStepCompletion done)
{
    done(pipelineStepNotAvailable(PipelineStepType::pharmacogeneticsReport));
}

} // namespace veltor
