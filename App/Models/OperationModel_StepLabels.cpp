#include "App/Models/OperationModel.h"

#include "Services/Core/Localization.h"

#include <initializer_list>

namespace veltor {

namespace {

QStringList localised(std::initializer_list<const char*> keys)
{
    QStringList labels;
    for (const char* key : keys)
        labels.append(l10n(QString::fromLatin1(key)));
    return labels;
}

struct TagLabels {
    const char* tag;
    std::initializer_list<const char*> keys;
};

// Tags with one list whatever the section and step count; consulted after the
// rows that look at the section, the count or the first label.
const TagLabels plainRows[] = {
    {"fix_ftdna_bam", {"operations.step.ftdna.qnames", "operations.step.fastq.bamIndex"}},
    {"haplo_mt", {"operations.step.mt.prepareVCF", "operations.step.mt.classify"}},
    {"haplo_y", {"operations.step.y.prepareVCF", "operations.step.y.readMarkers", "operations.step.y.evaluate"}},
    {"mt_bam", {"operations.step.mt.extract", "operations.step.mt.indexBAM"}},
    {"y_bam", {"operations.step.y.extract", "operations.step.y.indexBAM"}},
    {"y_mt_bam", {"operations.step.ymt.extract", "operations.step.ymt.indexBAM"}},
    {"mt_vcf", {"operations.step.mt.callVariants", "operations.step.mt.indexVCF"}},
    {"y_vcf", {"operations.step.y.callVariants", "operations.step.y.indexVCF"}},
    {"ebv_vcf", {"operations.step.ebv.call", "operations.step.ebv.index", "operations.step.ebv.summary"}},
    {"vcf_annotate",
     {"operations.step.vcf.annotateRsids", "operations.step.vcf.fallbackIds", "operations.step.vcf.exportTSV"}},
    {"cnv_lpa",
     {"operations.step.lpa.referenceCoverage", "operations.step.lpa.kivCoverage", "operations.step.lpa.evaluate"}},
    {"kilda_lpa",
     {"operations.step.kilda.prepare", "operations.step.kilda.count", "operations.step.kilda.read",
      "operations.step.kilda.save"}},
    {"aldy_pgx", {"operations.step.aldy.prepare", "operations.step.aldy.call", "operations.step.aldy.save"}},
    {"repeat_expansion",
     {"operations.step.expansion.prepare", "operations.step.expansion.analyze", "operations.step.expansion.save"}},
    {"kir_t1k", {"operations.step.kir.prepare", "operations.step.kir.type", "operations.step.kir.save"}},
    {"unmapped",
     {"operations.step.unmapped.extract", "operations.step.fastq.bamIndex", "operations.step.unmapped.fastq"}},
    {"microarray",
     {"operations.step.microarray.call", "operations.step.microarray.index", "operations.step.vcf.annotateRsids",
      "operations.step.microarray.query", "operations.step.microarray.outputs"}},
    {"bam_to_cram", {"operations.step.convert.bamToCram", "operations.step.convert.cramIndex"}},
    {"cram_to_bam", {"operations.step.convert.cramToBam", "operations.step.fastq.bamIndex"}},
    {"pgx_analysis", {"operations.step.pgx.hlaRead", "operations.step.pgx.rules", "operations.step.pgx.write"}},
    {"report_generation", {"reports.progress.prepare", "reports.progress.generate", "reports.progress.finalize"}},
    {"telomere",
     {"operations.step.telomere.prepare", "operations.step.telomere.measure", "operations.step.telomere.save"}},
    {"acmg_sf",
     {"operations.step.acmg.prepare", "operations.step.vcf.normalize", "operations.step.vcf.clinvar",
      "operations.step.result.save"}},
    {"sample_qc_verifybamid2",
     {"operations.step.verifybamid.prepare", "operations.step.verifybamid.analyze",
      "operations.step.verifybamid.save"}},
    {"vcf_call", {"operations.step.vcf.call", "operations.step.vcf.index"}},
};

} // namespace

std::optional<QStringList> OperationModel::defaultStepLabels(AppSection section, const QString& tag, int totalSteps,
                                                             const QString& firstStepLabel)
{
    if (section == AppSection::fastq && tag.isEmpty() && totalSteps == 8)
        return localised({"operations.step.fastq.referenceIndex", "operations.step.fastq.trimming",
                          "operations.step.fastq.alignment", "operations.step.fastq.mateFix",
                          "operations.step.fastq.sorting", "operations.step.fastq.markDuplicates",
                          "operations.step.fastq.bamIndex", "operations.step.fastq.statistics"});
    if (section == AppSection::tools && tag == QLatin1String("alle") && totalSteps == 9)
        return localised({"operations.step.tools.base", "operations.step.tools.haplogrep", "operations.step.tools.hla",
                          "operations.step.tools.kilda", "operations.step.tools.bracken", "operations.step.tools.aldy",
                          "operations.step.tools.expansion", "operations.step.tools.telomere",
                          "operations.step.tools.t1k"});
    if (tag == QLatin1String("snp_search") && totalSteps == 3)
        return localised(
            {"operations.step.snp.resolve", "operations.step.snp.fragments", "operations.step.snp.results"});
    if (tag == QLatin1String("snp_search") && totalSteps == 4)
        return localised({"snp.fastq.progress.resolving", "snp.fastq.progress.scanning", "snp.fastq.progress.aligning",
                          "snp.fastq.progress.evaluating"});
    if (tag == QLatin1String("fix_ftdna_bam"))
        return localised({"operations.step.ftdna.qnames", "operations.step.fastq.bamIndex"});
    if (tag == QLatin1String("hla_typing") && firstStepLabel.startsWith(QLatin1String("T1K HLA")))
        return localised(
            {"operations.step.t1khla.prepare", "operations.step.t1khla.type", "operations.step.t1khla.save"});
    if (tag == QLatin1String("hla_typing") && totalSteps == 3)
        return localised(
            {"operations.step.hla.resultRead", "operations.step.hla.reportCreate", "operations.step.hla.reportBundle"});
    for (const auto& row : plainRows)
        if (tag == QLatin1String(row.tag))
            return localised(row.keys);
    return std::nullopt;
}

QStringList OperationModel::normalizedStepLabels(AppSection section, const QString& tag, int totalSteps,
                                                 const QString& firstStepLabel, const QStringList& provided)
{
    const int count = std::max(totalSteps, 1);
    QStringList trimmed;
    bool allFilled = true;
    for (const auto& label : provided) {
        trimmed.append(label.trimmed());
        allFilled = allFilled && !trimmed.last().isEmpty();
    }
    if (trimmed.size() == count && allFilled)
        return trimmed;
    if (auto defaults = defaultStepLabels(section, tag, count, firstStepLabel); defaults && defaults->size() == count)
        return *defaults;
    QStringList generic;
    for (int step = 1; step <= count; ++step) {
        if (step == 1 && !firstStepLabel.trimmed().isEmpty())
            generic.append(firstStepLabel);
        else
            generic.append(l10n("operations.popover.stepFallback", step));
    }
    return generic;
}

} // namespace veltor
