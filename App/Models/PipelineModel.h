#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace veltor {

class DefaultsStore;

// The workflow engine's settings as an observable model (GUI thread).
class PipelineModel : public QObject {
    Q_OBJECT

public:
    // Reads the selected panel from `defaults`, which must outlive the model.
    explicit PipelineModel(DefaultsStore& defaults, QObject* parent = nullptr);

    // The data file name of the microarray panel the export uses. Notifies only
    // on a change; writes the defaults key "selectedMicroarrayPanelFilename"
    // (removed for none).
    const std::optional<QString>& selectedMicroarrayPanelFilename() const { return m_selectedMicroarrayPanelFilename; }
    void setSelectedMicroarrayPanelFilename(const std::optional<QString>& value);

    // The microarray export's output formats ("CombinedKit", ...); default
    // {"CombinedKit"}. Notifies only on a change.
    const QSet<QString>& microarrayFormats() const { return m_microarrayFormats; }
    void setMicroarrayFormats(const QSet<QString>& value);

signals:
    void selectedMicroarrayPanelFilenameChanged();
    void microarrayFormatsChanged();

private:
    DefaultsStore& m_defaults; // not owned
    std::optional<QString> m_selectedMicroarrayPanelFilename;
    QSet<QString> m_microarrayFormats{QStringLiteral("CombinedKit")};
};

} // namespace veltor
