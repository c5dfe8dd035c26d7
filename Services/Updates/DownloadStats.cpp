#include "Services/Updates/DownloadStats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltor {
namespace {

// The largest double below 1: an unfinished transfer never reads as complete.
constexpr double largestFractionBelowOne = 1.0 - std::numeric_limits<double>::epsilon() / 2;

// Compared as unsigned values, so a negative amount written counts as too much.
bool hasConfirmedTotal(const DownloadStats& stats)
{
    return !stats.totalBytesIsEstimated && stats.totalBytes >= 1
        && static_cast<quint64>(stats.bytesWritten) <= static_cast<quint64>(stats.totalBytes);
}

} // namespace

std::optional<double> DownloadStats::transferFraction() const
{
    if (!hasConfirmedTotal(*this))
        return std::nullopt;
    if (bytesWritten == totalBytes)
        return 1.0;
    const double fraction =
        static_cast<double>(static_cast<quint64>(bytesWritten)) / static_cast<double>(static_cast<quint64>(totalBytes));
    return std::min(fraction, largestFractionBelowOne);
}

std::optional<qint64> DownloadStats::transferPercent() const
{
    if (!hasConfirmedTotal(*this))
        return std::nullopt;
    // Exact: the product of a 64-bit count and 100 needs a wider intermediate.
    const unsigned __int128 product = static_cast<unsigned __int128>(static_cast<quint64>(bytesWritten)) * 100u;
    return static_cast<qint64>(product / static_cast<quint64>(totalBytes));
}

QString DownloadStats::formatted() const
{
    const QString speed = speedFormatted();
    if (transferFraction()) {
        const QString total = formatBytesStable(totalBytes, totalBytes);
        const QString written = formatBytesStable(bytesWritten, totalBytes);
        return speed + QStringLiteral(" • ") + written.rightJustified(total.size(), u' ') + QStringLiteral(" / ")
            + total;
    }
    const qint64 written = std::max<qint64>(bytesWritten, 0);
    return speed + QStringLiteral(" • ") + formatBytesStable(written, written);
}

QString DownloadStats::speedFormatted() const
{
    const double speed = speedBytesPerSec;
    if (!std::isfinite(speed) || speed <= 0)
        return QStringLiteral("  · MB/s");
    if (speed >= 1'000'000)
        return QString::asprintf("%3.0f MB/s", speed / 1'000'000);
    if (speed >= 1'000)
        return QString::asprintf("%3.0f KB/s", speed / 1'000);
    return QString::asprintf("%3.0f B/s", speed);
}

QString DownloadStats::formatBytesStable(qint64 bytes, qint64 totalReference)
{
    const qint64 reference = totalReference >= 1 ? totalReference : bytes;
    const double value = static_cast<double>(bytes);
    if (reference > 999'999'999) {
        if (bytes >= 1'000'000'000)
            return QString::asprintf("%.1f GB", value / 1'000'000'000);
        return QString::asprintf("%.1f MB", value / 1'000'000);
    }
    if (reference >= 1'000'000)
        return QString::asprintf("%.1f MB", value / 1'000'000);
    if (reference >= 1'000)
        return QString::asprintf("%.1f KB", value / 1'000);
    return QString::number(bytes) + QStringLiteral(" B");
}

} // namespace veltor
