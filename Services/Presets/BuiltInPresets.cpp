#include "Services/Presets/BuiltInPresets.h"

#include "Services/Core/JsonCoding.h"

namespace veltor::BuiltInPresets {
namespace {

QUuid uuid(const char* text)
{
    return *json::uuidFromText(QString::fromLatin1(text));
}

QDateTime unixTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QList<WorkflowPipelineStepDefinition> steps(std::initializer_list<std::pair<PipelineStepType, const char*>> list)
{
    QList<WorkflowPipelineStepDefinition> result;
    for (const auto& [type, id] : list)
        result.append({uuid(id), type, true});
    return result;
}

// What the four share; each definition fills in the rest.
WorkflowPresetFields shared()
{
    WorkflowPresetFields fields;
    fields.iconBackground = QStringLiteral("#8E8E93");
    fields.isBuiltIn = true;
    fields.referenceVeltor = QStringLiteral("hs38d1");
    fields.pipelineAligner = QStringLiteral("bwa");
    fields.splitReadsMode = QStringLiteral("supplementary");
    fields.pipelineMarkdup = QStringLiteral("samtools");
    fields.fastqTrimEnabled = true;
    fields.haplogrepVersion = QStringLiteral("v3");
    fields.haplogrepTree = QStringLiteral("phylotree-rcrs@17.2");
    return fields;
}

WorkflowPreset makeFastqToBAM()
{
    WorkflowPresetFields fields = shared();
    fields.id = uuid("00000000-0010-0000-0000-000000000010");
    fields.name = QStringLiteral("FASTQ → BAM (hs38d1)");
    fields.description = QStringLiteral(
        "Erzeugt aus FASTQ R1/R2 eine sortierte, mit Duplikaten markierte BAM-Datei (bwa, hs38d1, supplementary "
        "Reads, fastp-Trimming) und prüft anschließend die Read-Qualität mit fastp-QC.");
    fields.icon = QStringLiteral("arrow.right.doc.on.clipboard");
    fields.outputSubdirectory = QStringLiteral("FASTQ_BAM_hs38d1");
    fields.requiredTools = {QStringLiteral("samtools"), QStringLiteral("bwa"), QStringLiteral("fastp")};
    fields.requiredReferences = {QStringLiteral("hs38d1")};
    fields.recommendedDiskGB = 250;
    fields.createdAt = unixTime(-1);
    fields.pipelineSteps = steps({{PipelineStepType::alignFASTQ, "C1F8B8D1-6D1E-5E7A-9B2F-92F30E7C0010"},
                                  {PipelineStepType::qcCheck, "C1F8B8D1-6D1E-5E7A-9B2F-92F30E7C0011"}});
    return WorkflowPreset(std::move(fields));
}

WorkflowPreset makeFastqToMicroarray()
{
    WorkflowPresetFields fields = shared();
    fields.id = uuid("00000000-0006-0000-0000-000000000006");
    fields.name = QStringLiteral("FASTQ → Microarray");
    fields.description = QStringLiteral(
        "Aligniert FASTQ-Rohdaten (bwa, hs38d1, fastp-Trimming und QC) und extrahiert anschließend SNPs im "
        "CombinedKit-Format (GEDmatch-kompatibel). Kombiniert NGS-Alignment und Microarray-Ausgabe für "
        "Consumer-Genetik-Dienste.");
    fields.icon = QStringLiteral("square.grid.3x3");
    fields.outputSubdirectory = QStringLiteral("FASTQ_Microarray");
    fields.requiredTools = {QStringLiteral("samtools"), QStringLiteral("bwa"), QStringLiteral("bcftools"),
                            QStringLiteral("fastp")};
    fields.requiredReferences = {QStringLiteral("hs38d1")};
    fields.requiredMicroarrayPanels = {QStringLiteral("veltor-plus-hg38")};
    fields.recommendedDiskGB = 250;
    fields.createdAt = unixTime(1);
    fields.pipelineSteps = steps({{PipelineStepType::alignFASTQ, "A1B2C3D4-E5F6-7890-A1B2-C3D4E5F67890"},
                                  {PipelineStepType::qcCheck, "B2C3D4E5-F6A7-8901-B2C3-D4E5F6A78901"},
                                  {PipelineStepType::extractMicroarray, "C3D4E5F6-A7B8-9012-C3D4-E5F6A7B89012"}});
    return WorkflowPreset(std::move(fields));
}

WorkflowPreset makeCompleteMedicalReport()
{
    WorkflowPresetFields fields = shared();
    fields.id = uuid("00000000-0009-0000-0000-000000000009");
    fields.name = QStringLiteral("FASTQ + BAM → Komplettbericht");
    fields.description = QStringLiteral(
        "Kompletter Workflow für Medizinische Genomik aus originalen FASTQ R1/R2 und zugehöriger BAM/CRAM: HLA*LA, "
        "KIR/T1K, KILDA/LPA, ExpansionHunter Repeat-Expansionen, Aldy-Pharmakogenetik, VeltorDeep-SNP-Export, "
        "Haplogrep-3/mtDNA-Artefakte sowie Telomergehalt (TelomereHunter2) werden erzeugt und anschließend als "
        "Medizinische-Genomik-PDF mit integriertem PGx-Kapitel über die Berichtfunktion zusammengesetzt.");
    fields.icon = QStringLiteral("cross.case");
    fields.outputSubdirectory = QStringLiteral("BAM_Medizinische_Genomik_Bericht");
    fields.requiredTools = {
        QStringLiteral("samtools"),   QStringLiteral("bcftools"),
        QStringLiteral("tabix"),      QStringLiteral("hla-la"),
        QStringLiteral("t1k"),        QStringLiteral("kilda"),
        QStringLiteral("nextflow"),   QStringLiteral("jellyfish"),
        QStringLiteral("bedtools"),   QStringLiteral("python3"),
        QStringLiteral("aldy"),       QStringLiteral("expansionhunter"),
        QStringLiteral("haplogrep3"), QStringLiteral("telomerehunter2"),
    };
    fields.requiredReferences = {QStringLiteral("hs38d1")};
    fields.requiredMicroarrayPanels = {QStringLiteral("veltor-plus-hg38")};
    fields.microarrayOutputFormats = QStringList{QStringLiteral("VeltorDeep")};
    fields.recommendedDiskGB = 350;
    fields.createdAt = unixTime(4);
    // The telomere step was added later: its identifier ends in 000A although it
    // runs before the report (0008).
    fields.pipelineSteps = steps({
        {PipelineStepType::hlaTyping, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C0001"},
        {PipelineStepType::kirT1KAnalysis, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C0002"},
        {PipelineStepType::kildaAnalysis, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C0003"},
        {PipelineStepType::expansionHunter, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C0004"},
        {PipelineStepType::aldyPGx, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C0005"},
        {PipelineStepType::extractMicroarray, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C0006"},
        {PipelineStepType::extractMT, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C0007"},
        {PipelineStepType::telomereContent, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C000A"},
        {PipelineStepType::medicalReport, "B4D9C8F0-6D1E-5E7A-9B2F-92F30E7C0008"},
    });
    return WorkflowPreset(std::move(fields));
}

WorkflowPreset makeFastqCompleteReport(const WorkflowPreset& fastqToBAM, const WorkflowPreset& completeReport)
{
    WorkflowPreset preset = completeReport;
    preset.id = uuid("00000000-0011-0000-0000-000000000011");
    preset.name = QStringLiteral("FASTQ → BAM + Komplettbericht");
    preset.description =
        QStringLiteral("Erzeugt aus FASTQ R1/R2 ein sortiertes, duplikatmarkiertes BAM mit Index auf hs38d1 und führt "
                       "anschließend alle Analysen des FASTQ+BAM-Komplettberichts aus. BAM, Index und PDF bleiben im "
                       "Ausgabeordner erhalten.");
    preset.referenceVeltor = QStringLiteral("hs38d1");
    preset.pipelineAligner = fastqToBAM.pipelineAligner;
    preset.pipelineMarkdup = fastqToBAM.pipelineMarkdup;
    preset.splitReadsMode = fastqToBAM.splitReadsMode;
    preset.fastqTrimEnabled = fastqToBAM.fastqTrimEnabled;
    preset.outputSubdirectory = QStringLiteral("FASTQ_BAM_Medizinische_Genomik_Bericht");
    preset.recommendedDiskGB = 600;
    preset.createdAt = unixTime(5);
    preset.pipelineSteps.prepend({uuid("A1F00011-0000-4000-8000-000000000001"), PipelineStepType::alignFASTQ, true});
    return preset.applyingPipelineDerivedRequirements();
}

struct Definitions {
    WorkflowPreset fastqToBAM = makeFastqToBAM();
    WorkflowPreset fastqToMicroarray = makeFastqToMicroarray();
    WorkflowPreset completeMedicalReport = makeCompleteMedicalReport();
    WorkflowPreset fastqCompleteReport = makeFastqCompleteReport(fastqToBAM, completeMedicalReport);
};

const Definitions& definitions()
{
    static const Definitions records;
    return records;
}

} // namespace

QList<WorkflowPreset> allBuiltIn()
{
    const Definitions& d = definitions();
    return {
        d.fastqToBAM.applyingPipelineDerivedRequirements(),
        d.fastqToMicroarray.applyingPipelineDerivedRequirements(),
        d.completeMedicalReport.applyingPipelineDerivedRequirements(),
        d.fastqCompleteReport.applyingPipelineDerivedRequirements(),
    };
}

WorkflowPreset fastqBamMedicalGenomicsCombinedReport()
{
    return definitions().fastqCompleteReport;
}

} // namespace veltor::BuiltInPresets
