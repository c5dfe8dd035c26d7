#include "Models/MarkdupReport.h"

namespace veltor {

namespace {

// Division first, then the product with 100, so the figures match the ones the
// report has always shown.
double percentOf(qint64 part, qint64 whole)
{
    if (whole < 1)
        return 0.0;
    return double(part) / double(whole) * 100.0;
}

QString oneDecimal(double value)
{
    // QString::number formats in the C locale, unlike printf after setlocale().
    return QString::number(value, 'f', 1);
}

} // namespace

double MarkdupReport::duplicatePercent() const
{
    return percentOf(totalDuplicates, examined);
}

double MarkdupReport::opticalPercent() const
{
    return percentOf(opticalDuplicates, totalDuplicates);
}

QString MarkdupReport::percentText(double percent)
{
    return oneDecimal(percent);
}

QString MarkdupReport::libraryText(qint64 size)
{
    if (size < 1)
        return {};
    const QString prefix = QStringLiteral(" · Library ≈ ");
    if (size < 1'000'000)
        return prefix + QString::number(size);
    if (size < 1'000'000'000)
        return prefix + oneDecimal(double(size) / 1'000'000.0) + QStringLiteral(" Mio");
    return prefix + oneDecimal(double(size) / 1'000'000'000.0) + QStringLiteral(" Mrd");
}

QString MarkdupReport::summaryValue() const
{
    return percentText(duplicatePercent()) + QStringLiteral("% Duplikate (") + percentText(opticalPercent())
        + QStringLiteral("% davon optisch)");
}

QString MarkdupReport::logSummary() const
{
    return QStringLiteral("📊 Markdup: ") + percentText(duplicatePercent()) + QStringLiteral("% Duplikate (")
        + percentText(opticalPercent()) + QStringLiteral("% davon optisch")
        + libraryText(estimatedLibrarySize.value_or(0)) + QStringLiteral(")");
}

} // namespace veltor
