#include "Services/Runtime/PosixError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString PosixError::errorDescription() const
{
    return l10n("runtime.posixError", m_path, qt_error_string(m_code));
}

} // namespace veltor
