#include "Services/Workspace/VeltorWorkspaceStoreError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString VeltorWorkspaceStoreError::errorDescription() const
{
    return l10n(QStringLiteral("workspaceStore.error.") + toRaw(m_code), m_subject, m_detail);
}

} // namespace veltor
