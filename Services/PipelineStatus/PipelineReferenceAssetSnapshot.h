#pragma once

#include "Services/Suite/Foundation/ReferenceLibraryReadiness.h"

#include <QtGlobal>

namespace veltor {

// Counts over reference assets and the verdict over all of them.
struct PipelineReferenceAssetSnapshot {
    qint64 ready = 0;
    qint64 total = 0;
    qint64 missing = 0;
    qint64 inconsistent = 0;
    ReferenceLibraryReadiness readiness = ReferenceLibraryReadiness::missing;

    bool operator==(const PipelineReferenceAssetSnapshot&) const = default;
};

} // namespace veltor
