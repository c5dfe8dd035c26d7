#include "App/Models/AppModel.h"

#include "App/Settings/PreferencesState.h"

namespace veltor {

AppModel::AppModel(DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_prefs(new PreferencesState(defaults, this))
{
}

} // namespace veltor

#include "moc_AppModel.cpp"
