#include "Services/Downloads/DownloadProgressEventGate.h"

#include <cmath>

namespace veltor {
namespace {

// Decimal steps such as 0.21 - 0.20 or 100.3 s - 100.1 s land a rounding error
// below the threshold in binary; a step the caller meant as "exactly the
// threshold" is still reported.
constexpr double tolerance = 1e-9;

} // namespace

bool DownloadProgressEventGate::shouldEmit(double progress, double now)
{
    double p = std::isfinite(progress) ? progress : 0.0;
    if (p <= 0)
        p = 0;
    else if (p > 1)
        p = 1;
    const bool emit = !lastProgress || !lastEmitTime
        || p == 1.0 // completion is never held back
        || std::abs(p - *lastProgress) >= minDelta - tolerance
        || now - *lastEmitTime >= minInterval - tolerance;
    if (!emit)
        return false;
    lastProgress = p;
    lastEmitTime = now;
    return true;
}

} // namespace veltor
