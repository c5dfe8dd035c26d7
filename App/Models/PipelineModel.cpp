#include "App/Models/PipelineModel.h"

#include "Services/Runtime/DefaultsStore.h"

namespace veltor {
namespace {

const QString panelKey = QStringLiteral("selectedMicroarrayPanelFilename");

} // namespace

PipelineModel::PipelineModel(DefaultsStore& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    if (defaults.contains(panelKey))
        m_selectedMicroarrayPanelFilename = defaults.value(panelKey).toString();
}

void PipelineModel::setSelectedMicroarrayPanelFilename(const std::optional<QString>& value)
{
    if (m_selectedMicroarrayPanelFilename == value)
        return;
    m_selectedMicroarrayPanelFilename = value;
    emit selectedMicroarrayPanelFilenameChanged();
    if (value)
        m_defaults.setValue(panelKey, *value);
    else
        m_defaults.remove(panelKey);
}

void PipelineModel::setMicroarrayFormats(const QSet<QString>& value)
{
    if (m_microarrayFormats == value)
        return;
    m_microarrayFormats = value;
    emit microarrayFormatsChanged();
}

} // namespace veltor

#include "moc_PipelineModel.cpp"
