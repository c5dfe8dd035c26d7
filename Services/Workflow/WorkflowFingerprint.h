#pragma once

#include "Models/WorkflowPipelineStepDefinition.h"
#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Workflow/WorkflowInputs.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

struct WorkflowPreset;

// What a run's cached steps are keyed by: the parameters and the reference
// files the enabled steps read. Pure functions of their arguments and the
// file system; safe on any thread.
namespace WorkflowFingerprint {

// The 18 parameters; `threadLimit` is the execution budget's limit at the run's start.
QMap<QString, QString> parameters(const WorkflowPreset& preset,
                                  const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                  const WorkflowInputs& inputs, int threadLimit);
// The reference files the enabled steps will read, merged over the registered
// ones, sorted by id.
QList<ManifestReferenceVersion> referenceDescriptors(const QList<ManifestReferenceVersion>& registered,
                                                     const QList<WorkflowPipelineStepDefinition>& enabledSteps,
                                                     const ToolPaths& toolPaths, const WorkflowInputs& inputs);
QStringList referenceDictionaryCandidates(const QString& reference);
std::optional<QString> firstExisting(const QStringList& paths);
// The KILDA install folder for a configured executable.
std::optional<QString> kildaInstallDirectory(const std::optional<QString>& executable);
// The medical repeat catalog beside an ExpansionHunter executable.
std::optional<QString> expansionHunterCatalog(const std::optional<QString>& executable);

} // namespace WorkflowFingerprint
} // namespace veltor
