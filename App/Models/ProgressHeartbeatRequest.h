#pragma once

#include "Services/Core/CancellationToken.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace veltor {

// What a progress heartbeat watches and reports while a long external tool
// runs. Only `label` is required; the rest has the values every caller uses.
struct ProgressHeartbeatRequest {
    // The part of the current step's progress bar that the growth fills.
    struct StepProgressRange {
        double start = 0;
        double end = 1;
        bool operator==(const StepProgressRange&) const = default;
    };
    // Measures the output instead of the file system; runs off the main thread
    // and may stop early when the token is cancelled. None counts as 0 bytes.
    using SizeProbe = std::function<std::optional<qint64>(const CancellationToken&)>;

    static QList<quint64> defaultIntervals() { return {10, 20, 30, 60}; }
    static constexpr quint64 defaultMaxAdaptiveInterval = 120;

    // The name of the work in log lines.
    QString label;
    // A folder whose total size is watched.
    std::optional<QString> watchDir{};
    // A file whose size is watched; used only without `watchDir`.
    std::optional<QString> watchFile{};
    // The expected growth in bytes.
    std::optional<qint64> estimatedBytes{};
    std::optional<StepProgressRange> stepProgressRange{};
    // The foreground operation whose step label the heartbeat keeps current.
    std::optional<QString> operationTag{};
    // That step label; without it the label followed by a note that it may
    // take several minutes.
    std::optional<QString> operationLabel{};
    bool warnOnStall = true;
    bool logTicks = true;
    // The sleep schedule in seconds; the last entry repeats.
    std::optional<QList<quint64>> heartbeatIntervals{};
    // The longest sleep while backing off, in seconds.
    std::optional<quint64> maxAdaptiveInterval{};
    SizeProbe sizeProbe{};
};

} // namespace veltor
