#pragma once

#include <QtGlobal>

namespace veltor {

// The verdict on a 416 answer to a range request.
struct RangeNotSatisfiableOutcome {
    enum class Kind { partComplete, restartFresh };

    Kind kind = Kind::restartFresh;
    qint64 total = 0; // partComplete: the file's size, equal to the bytes held

    static RangeNotSatisfiableOutcome partComplete(qint64 total) { return {Kind::partComplete, total}; }
    static RangeNotSatisfiableOutcome restartFresh() { return {Kind::restartFresh, 0}; }

    bool operator==(const RangeNotSatisfiableOutcome&) const = default;
};

} // namespace veltor
