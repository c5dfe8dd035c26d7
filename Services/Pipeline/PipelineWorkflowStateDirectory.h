#pragma once

#include <QString>

namespace veltor {

// Where the workflow engine keeps the run state (checkpoint files) of an
// output folder.
namespace PipelineWorkflowStateDirectory {

// "<tempDirectory>/Veltor/workflow-state/<24 hex>": the first 12 bytes of the
// SHA-256 of the output folder's standardised, link-resolved path. Touches
// nothing but the path lookup.
QString url(const QString& tempDirectory, const QString& outputDirectory);

// The ending of a sample's checkpoint file (named by the run manifest factory).
inline constexpr char checkpointSuffix[] = "_pipeline-checkpoint.json";

} // namespace PipelineWorkflowStateDirectory

} // namespace veltor
