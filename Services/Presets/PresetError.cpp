#include "Services/Presets/PresetError.h"

namespace veltor {

QString PresetError::errorDescription() const
{
    switch (m_case) {
    case Case::cannotDeleteBuiltIn: return QStringLiteral("Built-in Presets können nicht gelöscht werden.");
    case Case::cannotModifyBuiltIn: return QStringLiteral("Built-in Presets können nicht verändert werden.");
    }
    return {};
}

} // namespace veltor
