#include "Services/HLA/ExpansionHunterAdapter.h"

#include "Platform/FileQueries.h"

namespace veltor {

QStringList ExpansionHunterAdapter::validateInstalled() const
{
    QStringList problems;
    const QString wrapper = FileQueries::appending(installDir, QStringLiteral("ExpansionHunter"));
    if (!FileQueries::isExecutableFile(wrapper))
        problems.append(QStringLiteral("ExpansionHunter wrapper missing or not executable: ") + wrapper);
    const QString catalog = catalogURL();
    if (!FileQueries::exists(catalog))
        problems.append(QStringLiteral("Medical repeat catalog missing: ") + catalog);
    return problems;
}

QString ExpansionHunterAdapter::catalogURL() const
{
    return FileQueries::appending(installDir, QStringLiteral("veltor-medical-repeat-catalog.hg38.json"));
}

} // namespace veltor
