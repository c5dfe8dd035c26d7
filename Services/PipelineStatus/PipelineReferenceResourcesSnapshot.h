#pragma once

#include "Services/PipelineStatus/PipelineReferenceAssetSnapshot.h"
#include "Services/PipelineStatus/PipelineReferencePanelSnapshot.h"
#include "Services/PipelineStatus/PipelineReferenceResourceStatus.h"

#include <QList>
#include <QMap>

namespace veltor {

// Per-resource statuses and the custom panels found.
struct PipelineReferenceResourcesSnapshot {
    QMap<QString, PipelineReferenceResourceStatus> statuses;
    QList<PipelineReferencePanelSnapshot> customMicroarrayPanels;

    bool operator==(const PipelineReferenceResourcesSnapshot&) const = default;

    // The status stored under exactly `id` (case and all).
    std::optional<PipelineReferenceResourceStatus> status(const QString& id) const
    {
        const auto found = statuses.constFind(id);
        if (found == statuses.constEnd())
            return std::nullopt;
        return *found;
    }

    // Ready, missing and total over every status except the add-on bundle's
    // components ("veltor-plus:"); inconsistent is always 0.
    PipelineReferenceAssetSnapshot dashboardSnapshot() const;

    static const PipelineReferenceResourcesSnapshot& empty();
};

} // namespace veltor
