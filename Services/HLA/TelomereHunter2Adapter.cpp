#include "Services/HLA/TelomereHunter2Adapter.h"

#include "Platform/FileQueries.h"

namespace veltor {

QStringList TelomereHunter2Adapter::validateInstalled() const
{
    const QString wrapper = FileQueries::appending(installDir, QStringLiteral("telomerehunter2"));
    if (!FileQueries::isExecutableFile(wrapper))
        return {QStringLiteral("TelomereHunter2 wrapper missing or not executable: ") + wrapper};
    return {};
}

} // namespace veltor
