#pragma once

#include "Services/Pipeline/PipelineRunOutputFileStamp.h"

#include <QHash>
#include <QString>

namespace veltor {

// The regular files of an output folder at one moment, by standardised
// absolute path.
struct PipelineRunOutputSnapshot {
    QHash<QString, PipelineRunOutputFileStamp> filesByPath{};

    bool operator==(const PipelineRunOutputSnapshot&) const = default;

    // The snapshot of a folder that could not be read.
    static const PipelineRunOutputSnapshot& empty()
    {
        static const PipelineRunOutputSnapshot none;
        return none;
    }
};

} // namespace veltor
