#pragma once

#include <QString>
#include <QtGlobal>

namespace veltor {

// The bookkeeping of the alignment pipeline's heartbeat, free of clocks and
// files: the wait before each tick, which phase the measured sizes reveal, the
// smoothed growth rate and the status line. The driver measures and sleeps.
class AlignmentHeartbeatTicker {
public:
    // A working BAM above this size means duplicate marking writes the final file.
    static constexpr qint64 finalPhaseBytes = 5'000'000;

    enum class Phase { markdupWriting, sorting, sortMerging };

    struct Tick {
        Phase phase = Phase::sortMerging;
        qint64 bytes = 0;
        double rateBytesPerSecond = 0;
        QString elapsedText; // "m:ss"
        QChar spinner;
        int elapsedSeconds = 0;
    };

    // `startSeconds` on the driver's clock.
    explicit AlignmentHeartbeatTicker(double startSeconds);

    // The wait before the next tick: 10, 20, 30, then 60 seconds.
    double nextIntervalSeconds() const;
    // Whether the second measurement (the ".bam" files of the temporary folder)
    // is needed after the working BAM measured `workingBAMBytes`.
    static bool needsFolderMeasurement(qint64 workingBAMBytes) { return workingBAMBytes <= finalPhaseBytes; }
    // One tick at `nowSeconds`; `folderBAMBytes` is used only when the working
    // BAM is not yet in its final phase.
    Tick tick(double nowSeconds, qint64 workingBAMBytes, qint64 folderBAMBytes);
    // Records the tick's bytes and counts it (skipped when cancelled meanwhile).
    void commit(const Tick& tick);

    int tickCount() const { return m_tickCount; }
    double smoothedRate() const { return m_smoothedRate; }

    // "<two blanks><spinner> <label> (<elapsed>) | <statistics>".
    static QString logLine(const Tick& tick, const QString& label, const QString& statistics);

private:
    double m_start;
    double m_lastTick;
    int m_tickCount = 0;
    qint64 m_lastBytes = -1;
    double m_smoothedRate = 0;
};

} // namespace veltor
