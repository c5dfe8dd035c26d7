#pragma once

#include "Services/Suite/Foundation/ManifestToolVersion.h"
#include "Services/Suite/Foundation/ToolDescriptor.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace veltor {

// The catalogue of the 31 external tools the application knows, built once on
// first use (thread-safe) and never changed. Every function may be called from
// any thread.
namespace ToolRegistry {

// Every descriptor, in catalogue order.
const QList<ToolDescriptor>& catalogue();

// The descriptor whose id is exactly `id` (case-sensitive).
std::optional<ToolDescriptor> tool(const QString& id);

// The descriptors whose pipelines include `pipeline`, in catalogue order.
QList<ToolDescriptor> tools(const QString& pipeline);

// One manifest entry per tool of `pipeline`: its id, display name, the version
// from `versions` (by tool id; an empty text counts as none) and the path
// `paths` holds for it. No digest.
QList<ManifestToolVersion> manifestToolVersions(const ToolPaths& paths, const QString& pipeline,
                                                const QHash<QString, QString>& versions);

} // namespace ToolRegistry

} // namespace veltor
