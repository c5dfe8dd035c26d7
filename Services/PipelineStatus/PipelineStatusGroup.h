#pragma once

#include "Models/AppSection.h"
#include "Services/PipelineStatus/PipelineReadiness.h"
#include "Services/PipelineStatus/PipelineStatusGroupID.h"

#include <QString>

#include <optional>

namespace veltor {

// One group of the status bar: verdict, progress mark, short value, one
// detail line per item and the screen that belongs to it.
struct PipelineStatusGroup {
    PipelineStatusGroupID id = PipelineStatusGroupID::directories;
    QString label;
    PipelineReadiness readiness = PipelineReadiness::missing;
    double fraction = 0.0; // 0 ... 1
    std::optional<QString> valueText;
    QString detail; // lines joined by '\n'
    AppSection targetSection = AppSection::settings;

    bool operator==(const PipelineStatusGroup&) const = default;
};

} // namespace veltor
