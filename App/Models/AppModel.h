#pragma once

#include <QObject>

namespace veltor {

class DefaultsStore;
class PreferencesState;

// The application shell's model (GUI thread); owns the one preferences object.
class AppModel : public QObject {
    Q_OBJECT

public:
    // `defaults` must outlive the model.
    explicit AppModel(DefaultsStore& defaults, QObject* parent = nullptr);

    // The application's preferences; a child of this model.
    PreferencesState& prefs() const { return *m_prefs; }

private:
    PreferencesState* m_prefs; // owned as a child
};

} // namespace veltor
