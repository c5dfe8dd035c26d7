#include "Services/Alignment/AlignmentThroughput.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltor::AlignmentThroughput {

std::optional<Minimap2Batch> minimap2MappedBatch(const QString& line)
{
    // The plain substrings first: most lines of a run are no batch lines.
    if (!line.contains(QLatin1String("mapped")) || !line.contains(QLatin1String("worker_pipeline")))
        return std::nullopt;
    static const QRegularExpression pattern(
        QStringLiteral(R"(\[M::worker_pipeline::([\d.]+)\*([\d.]+)\]\s+mapped\s+(\d+)\s+sequences)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool realOK = false;
    bool ratioOK = false;
    bool readsOK = false;
    const double real = match.captured(1).toDouble(&realOK);
    const double ratio = match.captured(2).toDouble(&ratioOK);
    const qint64 reads = match.captured(3).toLongLong(&readsOK);
    if (!realOK || !ratioOK || !readsOK || !std::isfinite(real) || !std::isfinite(ratio) || reads < 1)
        return std::nullopt;
    return Minimap2Batch{real, ratio, reads};
}

qint64 medianReads(const QList<qint64>& reads, qint64 fallback)
{
    if (reads.isEmpty())
        return fallback;
    QList<qint64> sorted = reads;
    std::sort(sorted.begin(), sorted.end());
    const qsizetype n = sorted.size();
    if (n % 2 == 1)
        return sorted[n / 2];
    // low <= high, so this is the mean rounded down without overflowing.
    const qint64 low = sorted[n / 2 - 1];
    const qint64 high = sorted[n / 2];
    return low + (high - low) / 2;
}

double mean(const QList<double>& values)
{
    if (values.isEmpty())
        return 0;
    double sum = 0;
    for (double value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

int speedLevel(double averageBatchSec, double baselineMeanSec)
{
    const double factor = averageBatchSec / (baselineMeanSec > 0.1 ? baselineMeanSec : 0.1);
    if (factor >= 1.6)
        return 2;
    if (factor >= 1.3)
        return 1;
    return 0;
}

double stretchProgress(double t)
{
    return std::min(t, 0.88) * 0.78 + 0.1;
}

QString durationText(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    QString text = QStringLiteral("~");
    if (s >= 3600)
        text += QString::number(s / 3600) + QStringLiteral("h ");
    text += QString::number((s % 3600) / 60) + QStringLiteral("m");
    return text;
}

QString clockText(const QDateTime& time, const QLocale& locale)
{
    return locale.toString(time, QStringLiteral("dddd dd.MM. HH:mm 'Uhr'"));
}

} // namespace veltor::AlignmentThroughput
