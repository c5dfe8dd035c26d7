#pragma once

#include "Services/PipelineStatus/PipelineStatusGroup.h"
#include "Services/PipelineStatus/PipelineStatusInput.h"

#include <QList>

namespace veltor {

// The four status-bar groups computed from the flat status input. Pure: it
// reads only its argument, never the file system, so the bar may call it on
// every redraw on the main thread.
namespace PipelineStatusEvaluator {

// directories, input, tools, references, always in this order.
QList<PipelineStatusGroup> evaluate(const PipelineStatusInput& input);

PipelineStatusGroup directories(const PipelineStatusInput& input);
PipelineStatusGroup inputGroup(const PipelineStatusInput& input);
PipelineStatusGroup tools(const PipelineStatusInput& input);
PipelineStatusGroup references(const PipelineStatusInput& input);

} // namespace PipelineStatusEvaluator

// Which group the bar highlights while a screen is open.
namespace PipelineStatusTimelineSelection {

std::optional<PipelineStatusGroupID> activeGroupID(AppSection section);

} // namespace PipelineStatusTimelineSelection

} // namespace veltor
