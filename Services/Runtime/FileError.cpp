#include "Services/Runtime/FileError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString FileError::errorDescription() const
{
    return l10n(QStringLiteral("fileError.") + toRaw(m_code));
}

} // namespace veltor
