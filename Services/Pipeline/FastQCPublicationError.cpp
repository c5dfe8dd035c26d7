#include "Services/Pipeline/FastQCPublicationError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString FastQCPublicationError::errorDescription() const
{
    return l10n(QStringLiteral("artifactPublication.fastqc.") + QString(toRaw(m_code)), m_fileName);
}

} // namespace veltor
