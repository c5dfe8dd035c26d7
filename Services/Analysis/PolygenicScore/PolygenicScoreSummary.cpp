#include "Services/Analysis/PolygenicScore/PolygenicScoreSummary.h"

namespace veltor {
namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// "Score %.4f" with a decimal point whatever the locale.
QString scoreText(double score)
{
    return QStringLiteral("Score ") + QString::number(score, 'f', 4);
}

} // namespace

QString PolygenicScoreSummary::analysisSummaryEN() const
{
    return sampleID + separator + (score ? scoreText(*score) : QStringLiteral("Score not reported")) + separator
        + (alleleCount ? QString::number(*alleleCount) + QStringLiteral(" alleles") : QStringLiteral("alleles n/a"));
}

QString PolygenicScoreSummary::analysisSummaryDE() const
{
    return sampleID + separator + (score ? scoreText(*score) : QStringLiteral("Score nicht ausgewiesen")) + separator
        + (alleleCount ? QString::number(*alleleCount) + QStringLiteral(" Allele") : QStringLiteral("Allele n/a"));
}

} // namespace veltor
