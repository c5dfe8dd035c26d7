#pragma once

#include "Models/WorkflowPreset.h"
#include "Services/Liftover/LiftoverDirection.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// What a preset's enabled steps need besides input files: tools by name,
// reference resources by key, microarray panels by catalogue id. Every list is
// ordered and free of repeats (first occurrence wins, exact text). Stateless;
// the caller supplies what the live models know.
namespace PipelineRequirementLists {

QStringList orderedUnique(const QStringList& values);
// The tools of every enabled step in step order, then the preset's own.
QStringList requiredTools(const WorkflowPreset& preset);
// Step keys, then the preset's reference assembly and own keys, then the keys
// that follow from the situation: HLA graph, liftover chain and target of
// `liftoverDirection`, T1K coordinates (only when aligned reads will exist),
// the ExpansionHunter reference, and dbSNP for a panel needing the identity reference.
QStringList requiredReferenceKeys(const WorkflowPreset& preset, bool hasFASTQ, bool hasBAM,
                                  LiftoverDirection liftoverDirection);
// The export step's panel, then the preset's own panels without output-format names.
QStringList requiredPanelKeys(const WorkflowPreset& preset);

} // namespace PipelineRequirementLists

namespace PipelineToolAvailability {

// Whether a tool of the pipeline's tool table is usable. A custom tools folder
// that is chosen but is no existing folder makes every tool unusable, so a run
// never silently falls back to other copies. Haplogrep 3 and T1K are also
// looked for in their managed installs. Names outside the table: false.
bool isAvailable(const QString& name, const ToolPaths& tools, const std::optional<QString>& referenceLibraryPath,
                 const std::optional<QString>& customToolPath);

} // namespace PipelineToolAvailability

} // namespace veltor
