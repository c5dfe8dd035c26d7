#include "Services/Alignment/AlignmentHeartbeatTicker.h"

#include <algorithm>
#include <array>

namespace veltor {
namespace {

constexpr std::array<double, 4> intervals{10, 20, 30, 60};
constexpr std::array<char16_t, 10> spinner{u'⠋', u'⠙', u'⠹', u'⠸', u'⠼', u'⠴', u'⠦', u'⠧', u'⠇', u'⠏'};

} // namespace

AlignmentHeartbeatTicker::AlignmentHeartbeatTicker(double startSeconds)
    : m_start(startSeconds), m_lastTick(startSeconds)
{}

double AlignmentHeartbeatTicker::nextIntervalSeconds() const
{
    return intervals[static_cast<size_t>(std::min(m_tickCount, 3))];
}

AlignmentHeartbeatTicker::Tick AlignmentHeartbeatTicker::tick(double nowSeconds, qint64 workingBAMBytes,
                                                              qint64 folderBAMBytes)
{
    Tick result;
    result.elapsedSeconds = static_cast<int>(std::max(0.0, nowSeconds - m_start));
    result.elapsedText = QString::asprintf("%d:%02d", result.elapsedSeconds / 60, result.elapsedSeconds % 60);
    result.spinner = QChar(spinner[static_cast<size_t>(m_tickCount % 10)]);
    if (workingBAMBytes > finalPhaseBytes) {
        result.phase = Phase::markdupWriting;
        result.bytes = workingBAMBytes;
    } else if (folderBAMBytes >= 1) {
        result.phase = Phase::sorting;
        result.bytes = folderBAMBytes;
    } else {
        result.phase = Phase::sortMerging;
        result.bytes = std::max<qint64>(0, m_lastBytes);
    }
    const double dt = nowSeconds - m_lastTick;
    if (dt > 0 && m_lastBytes >= 0 && result.bytes != m_lastBytes) {
        const double rate = static_cast<double>(result.bytes - m_lastBytes) / dt;
        m_smoothedRate = m_smoothedRate == 0 ? rate : 0.7 * m_smoothedRate + 0.3 * rate;
    }
    m_lastTick = nowSeconds;
    result.rateBytesPerSecond = std::max(0.0, m_smoothedRate);
    return result;
}

void AlignmentHeartbeatTicker::commit(const Tick& tick)
{
    m_lastBytes = tick.bytes;
    ++m_tickCount;
}

QString AlignmentHeartbeatTicker::logLine(const Tick& tick, const QString& label, const QString& statistics)
{
    return QStringLiteral("  ") + tick.spinner + u' ' + label + QStringLiteral(" (") + tick.elapsedText
        + QStringLiteral(") | ") + statistics;
}

} // namespace veltor
