#include "App/Models/WorkspaceModel.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/DefaultsStore.h"

namespace veltor {
namespace {

const QString activePresetKey = QStringLiteral("activePresetId");

} // namespace

WorkspaceModel::WorkspaceModel(DefaultsStore& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_activePresetId = json::uuidFromText(defaults.value(activePresetKey).toString());
}

void WorkspaceModel::setActivePresetId(const std::optional<QUuid>& value)
{
    if (m_activePresetId == value)
        return;
    m_activePresetId = value;
    if (value)
        m_defaults.setValue(activePresetKey, json::uuidText(*value));
    else
        m_defaults.remove(activePresetKey);
    emit activePresetIdChanged();
}

void WorkspaceModel::setAvailableRefVeltors(const QList<RefVeltor>& value)
{
    if (m_availableRefVeltors == value)
        return;
    m_availableRefVeltors = value;
    emit availableRefVeltorsChanged();
}

} // namespace veltor

#include "moc_WorkspaceModel.cpp"
