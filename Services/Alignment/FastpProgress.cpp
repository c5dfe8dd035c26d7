#include "Services/Alignment/FastpProgress.h"

#include <QRegularExpression>

#include <cmath>

namespace veltor::FastpProgress {

std::optional<qint64> verboseReadCount(const QString& line)
{
    if (line.contains(QLatin1Char('%')))
        return std::nullopt;
    // fastp says "Read1: loaded 1M reads" for paired input and only
    // "loaded 1M reads" for single-end input; both are the reads loaded so far.
    static const QRegularExpression patterns[] = {
        QRegularExpression(
            QStringLiteral(R"((?i)(?:\bRead[12]:\s*)?\bloaded\s+(\d+(?:[.,]\d+)?)\s*([mk])?\s+reads\b)")),
        QRegularExpression(
            QStringLiteral(R"((?i)\b(?:reads processed|processed reads):\s*(\d+(?:[.,]\d+)?)\s*([mk])?\b)")),
    };
    for (const QRegularExpression& pattern : patterns) {
        if (!pattern.isValid())
            continue;
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch() || match.capturedStart(1) < 0)
            continue;
        bool ok = false;
        const double number = match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || !std::isfinite(number))
            continue;
        double multiplier = 1;
        if (match.capturedStart(2) >= 0) {
            const QString unit = match.captured(2).toLower();
            if (unit == QLatin1String("m"))
                multiplier = 1'000'000;
            else if (unit == QLatin1String("k"))
                multiplier = 1'000;
        }
        const double count = std::trunc(number * multiplier);
        // 2^63 is exactly representable; anything from there on does not fit.
        if (!(count < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<qint64>(count);
    }
    return std::nullopt;
}

QString formatReads(qint64 count)
{
    if (count < 1'000)
        return QString::number(count) + QStringLiteral(" Reads");
    if (count < 1'000'000)
        return QString::asprintf("%.0f Tsd Reads", static_cast<double>(count) / 1'000.0);
    return QString::asprintf("%.0f Mio Reads", static_cast<double>(count) / 1'000'000.0);
}

} // namespace veltor::FastpProgress
