#pragma once

#include <QtGlobal>

#include <optional>

namespace veltor {

// What tells a file's content apart between two looks at an output folder.
// Equal only when the sizes and the modification times are exactly equal (or
// both times unreadable): any rewrite that changes either counts.
struct PipelineRunOutputFileStamp {
    quint64 size = 0;                         // 0 when unreadable
    std::optional<qint64> modificationTime{}; // content modification, nanoseconds since 1970

    bool operator==(const PipelineRunOutputFileStamp&) const = default;
};

} // namespace veltor
