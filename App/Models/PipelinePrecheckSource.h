#pragma once

#include "Services/PipelineStatus/PipelinePrecheck.h"

namespace veltor {

class AlignmentModel;
class ToolsModel;
class WorkspaceModel;

// Reads what the live models know into the snapshot the readiness check works
// on. Main thread; a missing model counts as "nothing there". What the download
// models will answer (variant databases, HLA graph, Kraken2 database, installed
// panels) is left unset until they exist, so those resources count as missing.
PipelineResourceState pipelineResourceState(const WorkspaceModel* workspace, const ToolsModel* tools,
                                            const AlignmentModel* alignment);

} // namespace veltor
