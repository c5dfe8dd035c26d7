#include "App/Models/WorkspaceModel.h"

#include <QFileInfo>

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

void WorkspaceModel::setBamFile(const std::optional<BAMFile>& value)
{
    if (m_bamFile == value)
        return;
    m_bamFile = value;
    emit bamFileChanged();
}

void WorkspaceModel::setOutputDirectory(const std::optional<QString>& value)
{
    if (m_outputDirectory == value)
        return;
    m_outputDirectory = value;
    emit outputDirectoryChanged();
}

std::optional<QString> WorkspaceModel::effectiveOutputDir() const
{
    if (m_outputDirectory && !m_outputDirectory->isEmpty())
        return m_outputDirectory;
    if (m_bamFile && m_bamFile->url.isLocalFile())
        return QFileInfo(m_bamFile->url.toLocalFile()).absolutePath();
    return std::nullopt;
}

void WorkspaceModel::setReferenceLibraryPath(const std::optional<QString>& value)
{
    if (m_referenceLibraryPath == value)
        return;
    m_referenceLibraryPath = value;
    emit referenceLibraryPathChanged();
}

} // namespace veltor

#include "moc_WorkspaceModel.cpp"
