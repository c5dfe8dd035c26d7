#include "Services/Tools/ToolInstallationSource.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString description(ToolInstallationSource source)
{
    return l10n(QStringLiteral("toolDiscovery.source.") + toRaw(source));
}

} // namespace veltor
