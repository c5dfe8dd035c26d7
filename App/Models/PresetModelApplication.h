#pragma once

#include "Models/WorkflowPreset.h"

#include <QList>
#include <QString>

namespace veltor {

class AlignmentModel;
class AppModel;
class PipelineModel;
class WorkspaceModel;

// The preset store's two operations on the application's observable models:
// building a preset from the current settings and applying one to them. They
// live here, above the store, because they touch the models; both run on the
// GUI thread, where the models live.
class PresetModelApplication {
public:
    // The models read to build a preset and written to apply one (the
    // application state's models). Not owned.
    struct ApplicationModels {
        AlignmentModel& alignmentModel;
        PipelineModel& pipelineModel;
        WorkspaceModel& workspaceModel;
        AppModel& appModel;
    };

    // A new user preset from the current settings; saves nothing.
    static WorkflowPreset createFromCurrent(const QString& name, const QString& description, const QString& icon,
                                            const QList<WorkflowPipelineStepDefinition>& pipelineSteps,
                                            const ApplicationModels& models);
    // Copies the preset's reference, tool settings, microarray panel and formats
    // into the models and makes it the active preset. Steps and output subfolder
    // are not applied.
    static void apply(const WorkflowPreset& preset, const ApplicationModels& models);
};

} // namespace veltor
