#include "Services/HLA/AldyAdapter.h"

#include "Platform/FileQueries.h"

namespace veltor {

QStringList AldyAdapter::validateInstalled() const
{
    const QString wrapper = FileQueries::appending(installDir, QStringLiteral("aldy"));
    if (!FileQueries::isExecutableFile(wrapper))
        return {QStringLiteral("Aldy wrapper missing or not executable: ") + wrapper};
    return {};
}

} // namespace veltor
