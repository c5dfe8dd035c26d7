#include "Services/Analysis/SampleQC/VCFQualityMetrics.h"

#include <QStringList>

#include <charconv>

namespace veltor {

namespace {

// printf's "%.Nf" without the locale: correctly rounded (ties to even, as the
// digest's printf formats are specified) and always with a "." point.
QString fixed(double value, int precision)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString();
}

} // namespace

QString VCFQualityMetrics::shortCount(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    if (count < 1000000)
        return fixed(double(count) / 1000.0, 0) + u'k';
    return fixed(double(count) / 1000000.0, 1) + u'M';
}

QString VCFQualityMetrics::tiTvLabel() const
{
    if (transversionCount <= 0)
        return {};
    const double ratio = double(transitionCount) / double(transversionCount);
    if (ratio == 0)
        return {};
    QString mark;
    if (ratio >= 1.8 && ratio <= 2.2)
        mark = QStringLiteral("✓ WGS");
    else if (ratio >= 2.5 && ratio <= 3.5)
        mark = QStringLiteral("✓ Exom");
    else if (ratio > 1.5 && ratio < 4)
        mark = QStringLiteral("?");
    else
        mark = QStringLiteral("⚠");
    return fixed(ratio, 2) + u' ' + mark;
}

QString VCFQualityMetrics::hetHomLabel() const
{
    if (altHomCount <= 0)
        return {};
    const double ratio = double(hetCount) / double(altHomCount);
    if (ratio == 0)
        return {};
    QString mark;
    if (ratio >= 1.4 && ratio <= 2.2)
        mark = QStringLiteral("✓");
    else if (ratio >= 0.8 && ratio <= 3.0)
        mark = QStringLiteral("?");
    else
        mark = QStringLiteral("⚠");
    return fixed(ratio, 2) + u' ' + mark;
}

QString VCFQualityMetrics::logSummary() const
{
    QStringList parts{shortCount(recordCount) + QStringLiteral(" Varianten")};
    if (transitionCount > 0)
        parts << QStringLiteral("Ti/Tv ") + tiTvLabel();
    if (altHomCount > 0)
        parts << QStringLiteral("Het/Hom ") + hetHomLabel();
    if (dbsnpCount && recordCount >= 1)
        parts << QStringLiteral("dbSNP ") + fixed(double(*dbsnpCount) / double(recordCount) * 100.0, 1) + u'%';
    return QStringLiteral("🧪 VCF-Qualität: ") + parts.join(QStringLiteral(" · "));
}

} // namespace veltor
