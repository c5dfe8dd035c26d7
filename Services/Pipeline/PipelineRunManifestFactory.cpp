#include "Services/Pipeline/PipelineRunManifestFactory.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QString PipelineRunManifestFactory::journalURL(const QString& folder, const QString& sampleId, const QUuid& runId)
{
    QString base = folder;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (base != QLatin1String("/"))
        base += u'/';
    // A "/" in a sample name must not lead the journal out of its folder.
    QString sample = sampleId;
    sample.replace(u'/', u'_').replace(QChar(0), u'_');
    return base + sample + u'_' + json::uuidText(runId) + QStringLiteral("_pipeline-run-journal.json");
}

QString PipelineRunManifestFactory::pipelineID(PipelineStepType type)
{
    using T = PipelineStepType;
    switch (type) {
    case T::alignFASTQ: return QStringLiteral("fastq-to-bam");
    case T::bamToCRAM: return QStringLiteral("bam-to-cram");
    case T::cramToBAM: return QStringLiteral("cram-to-bam");
    case T::vcfLiftover: return QStringLiteral("vcf-liftover");
    case T::callVariants: return QStringLiteral("vcf-calling");
    case T::qcCheck: return QStringLiteral("qc");
    case T::mtHaplogroup:
    case T::extractMTFASTA:
    case T::extractMTBAM:
    case T::extractMTVCF:
    case T::extractMT: return QStringLiteral("mt-analysis");
    case T::extractY: return QStringLiteral("y-analysis");
    case T::ebvVCF: return QStringLiteral("ebv-vcf");
    case T::polygenicScores:
    case T::polygenicScoresReport: return QStringLiteral("polygenic-scores");
    case T::hlaTyping:
    case T::t1kHLATyping:
    case T::hlaReport: return QStringLiteral("hla-typing");
    case T::aldyPGx:
    case T::pharmacogeneticsReport: return QStringLiteral("pgx-report");
    case T::expansionHunter: return QStringLiteral("repeat-expansionhunter");
    case T::kirT1KAnalysis: return QStringLiteral("kir-t1k");
    case T::kildaAnalysis: return QStringLiteral("lpa-kilda");
    case T::telomereContent: return QStringLiteral("telomere-content");
    case T::secondaryFindings: return QStringLiteral("acmg-secondary-findings");
    case T::vcfAnnotate: return QStringLiteral("vcf-annotate");
    case T::vcfFilter: return QStringLiteral("vcf-filter");
    case T::vcfVarQC: return QStringLiteral("vcf-varqc");
    case T::extractMicroarray: return QStringLiteral("microarray-export");
    case T::unmappedReads: return QStringLiteral("unmapped-reads");
    case T::medicalReport: return QStringLiteral("medical-genomics-report");
    case T::diseaseAssociationReport: return QStringLiteral("disease-association-report");
    case T::technicalAuditReport: return QStringLiteral("technical-audit-report");
    }
    return {};
}

QStringList PipelineRunManifestFactory::pipelineIDs(const QList<WorkflowPipelineStepDefinition>& enabledSteps)
{
    QStringList ids;
    for (const WorkflowPipelineStepDefinition& step : enabledSteps) {
        const QString id = pipelineID(step.type);
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    return ids;
}

} // namespace veltor
