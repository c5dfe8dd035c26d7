#include "Services/Exchange/KXRunCodecError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString KXRunCodecError::errorDescription() const
{
    return l10n(QStringLiteral("artifacts.runDocument.unsupportedSchema"), m_schemaVersion);
}

} // namespace veltor
