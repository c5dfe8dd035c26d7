#include "Services/Artifacts/ArtifactLibraryExportError.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString ArtifactLibraryExportError::errorDescription() const
{
    return l10n(QStringLiteral("artifacts.export.ambiguousLegacyBinding"));
}

} // namespace veltor
