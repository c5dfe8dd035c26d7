#include "Services/Workflow/WorkflowFingerprint.h"

#include "Models/WorkflowPreset.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/ExternalToolExecutableResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace veltor {
namespace {

// One descriptor's path: absolute, with "." and ".." removed, symbolic links
// kept as they are, so the same file always gives the same text.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

QString applicationValue(const char* property, const QString& fallbackValue)
{
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        const QVariant value = app->property(property);
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            return value.toString();
    }
    return fallbackValue;
}

QString assemblyClass(const std::optional<BAMFile>& bam, const WorkflowPreset& preset)
{
    if (bam) {
        switch (bam->build) {
        case VeltorBuild::hg38: return QStringLiteral("hg38");
        case VeltorBuild::hg19:
        case VeltorBuild::hs37d5: return QStringLiteral("hg19");
        case VeltorBuild::unknown: return QStringLiteral("unknown");
        }
    }
    const QString reference = preset.referenceVeltor.value_or(QString()).toLower();
    for (const char* older : {"hg19", "grch37", "hs37"})
        if (reference.contains(QLatin1String(older)))
            return QStringLiteral("hg19");
    return QStringLiteral("hg38");
}

// The reference and repeat catalog of the ExpansionHunter example data, when
// they lie beside the alignment file.
struct ExpansionHunterFixture {
    QString reference;
    QString catalog;
};

std::optional<ExpansionHunterFixture> expansionHunterFixture(const QString& bamPath)
{
    const QDir folder = QFileInfo(bamPath).absoluteDir();
    const QString reference = folder.filePath(QStringLiteral("reference.fa"));
    const QString catalog = folder.filePath(QStringLiteral("variants.json"));
    if (QFileInfo(reference).isFile() && QFileInfo(catalog).isFile())
        return ExpansionHunterFixture{reference, catalog};
    return std::nullopt;
}

// The alignment file's own reference when it is a usable file.
std::optional<QString> expansionHunterReference(const BAMFile& bam)
{
    if (bam.referenceFile && bam.referenceFile->isLocalFile()) {
        const QFileInfo info(bam.referenceFile->toLocalFile());
        if (info.isFile() && info.isReadable() && info.size() > 0)
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

} // namespace

namespace WorkflowFingerprint {

QMap<QString, QString> parameters(const WorkflowPreset& preset,
                                  const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                  const WorkflowInputs& inputs, int threadLimit)
{
    QStringList stepTypes;
    for (const WorkflowPipelineStepDefinition& step : enabledSteps)
        stepTypes << toRaw(step.type);

    const bool trim = inputs.fastqTrimEnabled && inputs.tools.path(QStringLiteral("fastp"));
    const QString threads = QString::number(threadLimit);

    const std::optional<BAMFile>& bam = inputs.alignmentFile;
    const bool referenceSample = bam && bam->url.fileName() == QLatin1String("NA10860.bam");

    return {
        {QStringLiteral("workflow.presetId"), json::uuidText(preset.id)},
        {QStringLiteral("workflow.enabledSteps"), stepTypes.join(u',')},
        {QStringLiteral("workflow.resumeSchema"), QStringLiteral("2")},
        {QStringLiteral("workflow.appVersion"),
         QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("development")
                                                          : QCoreApplication::applicationVersion()},
        {QStringLiteral("workflow.appBuild"), applicationValue("applicationBuild", QStringLiteral("development"))},
        {QStringLiteral("alignFASTQ.implementation"), QStringLiteral("fastp-bwa-picard-v2")},
        {QStringLiteral("alignFASTQ.aligner"), inputs.pipelineAligner},
        {QStringLiteral("alignFASTQ.markdup"), inputs.pipelineMarkdup},
        {QStringLiteral("alignFASTQ.trimEnabled"), trim ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("alignFASTQ.threads"), threads},
        {QStringLiteral("callVariants.implementation"), QStringLiteral("bcftools-mpileup-call-v2")},
        {QStringLiteral("callVariants.caller"), QStringLiteral("bcftools")},
        {QStringLiteral("callVariants.threads"), threads},
        {QStringLiteral("aldyPGx.implementation"), QStringLiteral("aldy-wrapper-v2")},
        {QStringLiteral("aldyPGx.veltor"), assemblyClass(bam, preset)},
        {QStringLiteral("aldyPGx.profile"), referenceSample ? QStringLiteral("pgx3:CYP2D6") : QStringLiteral("wgs")},
        {QStringLiteral("expansionHunter.implementation"), QStringLiteral("expansionhunter-catalog-v2")},
        {QStringLiteral("kildaAnalysis.implementation"), QStringLiteral("kilda-nextflow-v2")},
    };
}

QList<ManifestReferenceVersion> referenceDescriptors(const QList<ManifestReferenceVersion>& registered,
                                                     const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                                     const ToolPaths& toolPaths, const WorkflowInputs& inputs)
{
    QSet<PipelineStepType> types;
    for (const WorkflowPipelineStepDefinition& step : enabledSteps)
        types.insert(step.type);

    QMap<QString, ManifestReferenceVersion> byID; // ordered by id
    for (const ManifestReferenceVersion& descriptor : registered)
        byID.insert(descriptor.id, descriptor);
    const auto bind = [&byID](const QString& id, const QString& name, const std::optional<QString>& file) {
        if (!file)
            return;
        ManifestReferenceVersion descriptor;
        descriptor.id = id;
        descriptor.name = name;
        descriptor.path = standardized(*file);
        byID.insert(id, descriptor);
    };

    const std::optional<BAMFile>& bam = inputs.alignmentFile;

    std::optional<QString> alignReference;
    if (types.contains(PipelineStepType::alignFASTQ))
        alignReference = inputs.alignReference;
    if (alignReference) {
        bind(QStringLiteral("alignFASTQ.reference-fasta"), QStringLiteral("Alignment reference FASTA"), alignReference);
        bind(QStringLiteral("alignFASTQ.reference-fai"), QStringLiteral("Alignment reference FASTA index"),
             firstExisting({*alignReference + QStringLiteral(".fai")}));
        bind(QStringLiteral("alignFASTQ.reference-dict"), QStringLiteral("Alignment reference dictionary"),
             firstExisting(referenceDictionaryCandidates(*alignReference)));
    }

    if (types.contains(PipelineStepType::callVariants)) {
        std::optional<QString> reference = alignReference;
        if (bam && bam->referenceFile)
            reference =
                bam->referenceFile->isLocalFile() ? bam->referenceFile->toLocalFile() : bam->referenceFile->path();
        if (reference) {
            bind(QStringLiteral("callVariants.reference-fasta"), QStringLiteral("Variant calling reference FASTA"),
                 reference);
            bind(QStringLiteral("callVariants.reference-fai"), QStringLiteral("Variant calling reference FASTA index"),
                 firstExisting({*reference + QStringLiteral(".fai")}));
        }
    }

    if (types.contains(PipelineStepType::expansionHunter)) {
        std::optional<ExpansionHunterFixture> fixture;
        if (bam && bam->url.isLocalFile())
            fixture = expansionHunterFixture(bam->url.toLocalFile());
        std::optional<QString> reference;
        std::optional<QString> catalog;
        if (fixture) {
            reference = fixture->reference;
            catalog = fixture->catalog;
        } else {
            if (bam)
                reference = expansionHunterReference(*bam);
            if (!reference)
                reference = alignReference;
            catalog = expansionHunterCatalog(toolPaths.expansionHunter);
        }
        bind(QStringLiteral("expansionhunter-reference"), QStringLiteral("ExpansionHunter reference FASTA"), reference);
        bind(QStringLiteral("expansionhunter-catalog"), QStringLiteral("ExpansionHunter medical repeat catalog"),
             catalog);
    }

    if (types.contains(PipelineStepType::kildaAnalysis)) {
        if (const auto kilda = kildaInstallDirectory(toolPaths.kilda)) {
            const QDir source(QDir(*kilda).filePath(QStringLiteral("src")));
            bind(QStringLiteral("kilda-pipeline"), QStringLiteral("KILDA Nextflow pipeline"),
                 source.filePath(QStringLiteral("kilda.nf")));
            bind(QStringLiteral("kilda-kiv2-kmers"), QStringLiteral("KILDA KIV-2 k-mer database"),
                 source.filePath(QStringLiteral("data/kmers_GRCh38_LPA_k31/KIV2_hg38_kmers_6copies_specific.tsv")));
            bind(QStringLiteral("kilda-normalization-kmers"), QStringLiteral("KILDA normalization k-mer database"),
                 source.filePath(QStringLiteral("data/kmers_GRCh38_LPA_k31/LPA_hg38_kmers_1copies_specific.tsv")));
            const QString rsids = source.filePath(QStringLiteral("data/lpa_three_rsids.tsv"));
            if (exists(rsids))
                bind(QStringLiteral("kilda-rsids"), QStringLiteral("KILDA LPA rsID definitions"), rsids);
            else
                byID.remove(QStringLiteral("kilda-rsids"));
        }
    }

    return byID.values();
}

QStringList referenceDictionaryCandidates(const QString& reference)
{
    const QFileInfo info(reference);
    const QString folder = info.path();
    const QString name = info.fileName();
    const auto withoutLastExtension = [](const QString& fileName) {
        const qsizetype dot = fileName.lastIndexOf(u'.');
        return dot > 0 ? fileName.left(dot) : fileName;
    };
    const auto inFolder = [&folder](const QString& fileName) {
        return folder == QLatin1String(".") && !QFileInfo(fileName).isAbsolute() ? fileName
                                                                                 : QDir(folder).filePath(fileName);
    };
    QStringList candidates{reference + QStringLiteral(".dict"),
                           inFolder(withoutLastExtension(name) + QStringLiteral(".dict"))};
    if (info.suffix().toLower() == QLatin1String("gz"))
        candidates << inFolder(withoutLastExtension(withoutLastExtension(name)) + QStringLiteral(".dict"));
    return candidates;
}

std::optional<QString> firstExisting(const QStringList& paths)
{
    for (const QString& path : paths)
        if (exists(path))
            return path;
    return std::nullopt;
}

std::optional<QString> kildaInstallDirectory(const std::optional<QString>& executable)
{
    if (!executable || executable->isEmpty())
        return std::nullopt;
    const QString own = QDir::cleanPath(QFileInfo(*executable).absolutePath());
    QString folder = own;
    for (int examined = 0; examined < 4; ++examined) {
        if (exists(QDir(folder).filePath(QStringLiteral("src/kilda.nf"))))
            return folder;
        const QString parent = QDir::cleanPath(folder + QStringLiteral("/.."));
        if (parent == folder)
            break;
        folder = parent;
    }
    return own;
}

std::optional<QString> expansionHunterCatalog(const std::optional<QString>& executable)
{
    return ExternalToolExecutableResolver::expansionHunterCatalog(executable);
}

} // namespace WorkflowFingerprint
} // namespace veltor
