#pragma once

#include "Services/Runtime/RestorableInputRole.h"

#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// The input files found again at launch: one absolute, standardised path per
// role that could be restored.
struct RestorableInputSet {
    QMap<RestorableInputRole, QString> paths{};

    bool isEmpty() const { return paths.isEmpty(); }
    std::optional<QString> path(RestorableInputRole role) const
    {
        const auto found = paths.constFind(role);
        return found == paths.cend() ? std::nullopt : std::optional<QString>(*found);
    }

    bool operator==(const RestorableInputSet&) const = default;
};

} // namespace veltor
