#include "App/Models/AppModel.h"

#include "App/Settings/PreferencesState.h"

namespace veltor {

AppModel::AppModel(DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_prefs(new PreferencesState(defaults, this))
{}

void AppModel::setLastError(const std::optional<QString>& message)
{
    if (m_lastError == message)
        return;
    m_lastError = message;
    emit lastErrorChanged();
    if (message)
        setPendingErrorAlert(message);
}

std::optional<QString> AppModel::pendingErrorAlert() const
{
    if (m_pendingErrorAlerts.isEmpty())
        return std::nullopt;
    return m_pendingErrorAlerts.first();
}

void AppModel::setPendingErrorAlert(const std::optional<QString>& message)
{
    if (!message) {
        if (m_pendingErrorAlerts.isEmpty())
            return;
        m_pendingErrorAlerts.clear();
        emit pendingErrorAlertsChanged();
        return;
    }
    const QString text = message->trimmed();
    if (text.isEmpty() || !m_prefs->errorPopupsEnabled() || m_pendingErrorAlerts.contains(text))
        return;
    m_pendingErrorAlerts.append(text);
    emit pendingErrorAlertsChanged();
}

} // namespace veltor

#include "moc_AppModel.cpp"
