#include "Services/Batch/BatchQueueError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString BatchQueueError::errorDescription() const
{
    return l10n(QStringLiteral("batchQueue.error.") + toRaw(m_code), m_subject, m_reason);
}

} // namespace veltor
