#pragma once

#include "App/Models/RefVeltor.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace veltor {

class DefaultsStore;

// The workspace's state as an observable model (GUI thread).
class WorkspaceModel : public QObject {
    Q_OBJECT

public:
    // Reads the active preset from `defaults`, which must outlive the model.
    explicit WorkspaceModel(DefaultsStore& defaults, QObject* parent = nullptr);

    // The workflow preset applied last. Notifies on a change and writes the
    // defaults key "activePresetId" (upper-case UUID text; removed for none).
    const std::optional<QUuid>& activePresetId() const { return m_activePresetId; }
    void setActivePresetId(const std::optional<QUuid>& value);

    // The reference assemblies offered everywhere: the built-in choices followed
    // by the user's own references. Notifies only on a change.
    const QList<RefVeltor>& availableRefVeltors() const { return m_availableRefVeltors; }
    void setAvailableRefVeltors(const QList<RefVeltor>& value);

signals:
    void activePresetIdChanged();
    void availableRefVeltorsChanged();

private:
    DefaultsStore& m_defaults; // not owned
    std::optional<QUuid> m_activePresetId;
    QList<RefVeltor> m_availableRefVeltors;
};

} // namespace veltor
