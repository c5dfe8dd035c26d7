#include "App/Models/PresetModelApplication.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/AppModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "App/Settings/PreferencesState.h"
#include "Services/Downloads/PanelDescriptor.h"

#include <algorithm>

namespace veltor {
namespace {

// The output subfolder for a preset name: blanks become "_", and so does a
// path separator, so the name always stays one folder inside the output folder.
QString outputSubdirectoryFor(const QString& name)
{
    QString folder = name;
    folder.replace(u' ', u'_');
    folder.replace(u'/', u'_');
    if (folder == u"." || folder == u"..")
        folder.fill(u'_');
    return folder;
}

} // namespace

WorkflowPreset PresetModelApplication::createFromCurrent(const QString& name, const QString& description,
                                                         const QString& icon,
                                                         const QList<WorkflowPipelineStepDefinition>& pipelineSteps,
                                                         const ApplicationModels& models)
{
    const PreferencesState& prefs = models.appModel.prefs();
    const std::optional<QString> reference = models.alignmentModel.fastqSelectedReference();

    qint64 diskGB = 10;
    if (reference) {
        const QList<RefVeltor>& choices = models.workspaceModel.availableRefVeltors();
        const auto match = std::find_if(choices.cbegin(), choices.cend(),
                                        [&](const RefVeltor& choice) { return choice.name == *reference; });
        if (match != choices.cend())
            diskGB = std::max<qint64>(match->sizeMB / 1000 + 10, 10);
    }

    QStringList formats(models.pipelineModel.microarrayFormats().cbegin(),
                        models.pipelineModel.microarrayFormats().cend());
    formats.sort();

    WorkflowPresetFields fields;
    fields.id = QUuid::createUuid();
    fields.name = name;
    fields.description = description;
    fields.icon = icon;
    fields.iconBackground = QStringLiteral("#8E8E93");
    fields.isBuiltIn = false;
    fields.referenceVeltor = reference;
    fields.outputSubdirectory = outputSubdirectoryFor(name);
    fields.pipelineAligner = prefs.pipelineAligner();
    fields.splitReadsMode = prefs.bwaMarkSecondary() ? QStringLiteral("secondary") : QStringLiteral("supplementary");
    fields.pipelineMarkdup = prefs.pipelineMarkdup();
    fields.fastqTrimEnabled = prefs.fastqTrimEnabled();
    fields.haplogrepVersion = prefs.haplogrepVersion();
    fields.haplogrepTree = prefs.haplogrep3Tree();
    fields.requiredTools = {QStringLiteral("samtools"),
                            prefs.pipelineAligner() == u"minimap2" ? QStringLiteral("minimap2") : QStringLiteral("bwa"),
                            QStringLiteral("bcftools")};
    fields.requiredReferences = reference ? QStringList{*reference} : QStringList();
    fields.microarrayOutputFormats = formats;
    fields.recommendedDiskGB = diskGB;
    fields.createdAt = QDateTime::currentDateTimeUtc();
    fields.pipelineSteps = pipelineSteps;
    // The requirement lists follow from the steps when the preset is saved.
    return WorkflowPreset(std::move(fields));
}

void PresetModelApplication::apply(const WorkflowPreset& preset, const ApplicationModels& models)
{
    if (preset.referenceVeltor)
        models.alignmentModel.setFastqSelectedReference(preset.referenceVeltor);

    PreferencesState& prefs = models.appModel.prefs();
    prefs.setPipelineAligner(preset.pipelineAligner);
    prefs.setBwaMarkSecondary(preset.splitReadsMode == u"secondary");
    prefs.setPipelineMarkdup(preset.pipelineMarkdup);
    if (preset.fastqTrimEnabled)
        prefs.setFastqTrimEnabled(*preset.fastqTrimEnabled);
    prefs.setHaplogrepVersion(preset.haplogrepVersion);
    prefs.setHaplogrep3Tree(preset.haplogrepTree);

    std::optional<QString> panelFile;
    if (!preset.requiredMicroarrayPanels.isEmpty())
        if (const std::optional<PanelDescriptor> panel =
                PanelDescriptor::withID(preset.requiredMicroarrayPanels.first()))
            panelFile = panel->filename;
    models.pipelineModel.setSelectedMicroarrayPanelFilename(panelFile);

    models.pipelineModel.setMicroarrayFormats(
        preset.microarrayOutputFormats
            ? QSet<QString>(preset.microarrayOutputFormats->cbegin(), preset.microarrayOutputFormats->cend())
            : QSet<QString>{QStringLiteral("CombinedKit")});

    models.workspaceModel.setActivePresetId(preset.id);
}

} // namespace veltor
