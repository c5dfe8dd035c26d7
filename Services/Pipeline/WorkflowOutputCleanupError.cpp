#include "Services/Pipeline/WorkflowOutputCleanupError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString WorkflowOutputCleanupError::errorDescription() const
{
    return l10n(QStringLiteral("outputCleanup.") + QString(toRaw(m_code)));
}

} // namespace veltor
