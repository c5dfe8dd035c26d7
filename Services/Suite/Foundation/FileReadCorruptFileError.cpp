#include "Services/Suite/Foundation/FileReadCorruptFileError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString FileReadCorruptFileError::errorDescription() const
{
    return l10n(QStringLiteral("importData.corruptFile"));
}

} // namespace veltor
