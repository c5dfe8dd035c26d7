#pragma once

#include "Models/AppSettingTypes.h"

#include <QString>

namespace veltor {

class DefaultsStore;

namespace ResourceProfileSetting {

// The user-defaults key of the stored profile.
inline const QString key = QStringLiteral("resourceProfile");

// The stored profile; a missing or unknown value means automatic.
ResourceProfile read(const DefaultsStore& defaults);
void write(DefaultsStore& defaults, ResourceProfile profile);

} // namespace ResourceProfileSetting

} // namespace veltor
