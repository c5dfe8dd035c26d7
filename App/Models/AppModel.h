#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

class DefaultsStore;
class PreferencesState;

// The application shell's model (GUI thread); owns the one preferences object
// and the application's pending error.
class AppModel : public QObject {
    Q_OBJECT

public:
    // `defaults` must outlive the model.
    explicit AppModel(DefaultsStore& defaults, QObject* parent = nullptr);

    // The application's preferences; a child of this model.
    PreferencesState& prefs() const { return *m_prefs; }

    // The last error message. Setting a message also queues it as an error
    // alert; setting none leaves a queued alert in place. Notifies only on a change.
    const std::optional<QString>& lastError() const { return m_lastError; }
    void setLastError(const std::optional<QString>& message);

    // The queued error alerts, oldest first. Assigning a message queues it,
    // trimmed, when error pop-ups are enabled, unless it is empty or already
    // queued; assigning none empties the queue.
    const QStringList& pendingErrorAlerts() const { return m_pendingErrorAlerts; }
    std::optional<QString> pendingErrorAlert() const;
    void setPendingErrorAlert(const std::optional<QString>& message);

signals:
    void lastErrorChanged();
    void pendingErrorAlertsChanged();

private:
    PreferencesState* m_prefs; // owned as a child
    std::optional<QString> m_lastError;
    QStringList m_pendingErrorAlerts;
};

} // namespace veltor
