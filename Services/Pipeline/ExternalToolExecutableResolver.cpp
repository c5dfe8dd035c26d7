#include "Services/Pipeline/ExternalToolExecutableResolver.h"

#include "Platform/FileQueries.h"
#include "Services/HLA/ExpansionHunterAdapter.h"

namespace veltor {

std::optional<QString> ExternalToolExecutableResolver::resolve(const std::optional<QString>& configuredPath,
                                                               const QStringList& executableNames)
{
    if (!configuredPath || configuredPath->isEmpty())
        return std::nullopt;
    const QString& path = *configuredPath;
    const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(path);
    if (!info)
        return std::nullopt;
    if (!info->directory) {
        if (FileQueries::isExecutableFile(path))
            return path;
        return std::nullopt;
    }
    QStringList names = executableNames;
    names.append(FileQueries::lastComponent(path));
    for (const QString& name : names) {
        const QString candidate = FileQueries::appending(path, name);
        if (FileQueries::isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> ExternalToolExecutableResolver::resolveAldy(const std::optional<QString>& configuredPath)
{
    return resolve(configuredPath, {QStringLiteral("aldy")});
}

std::optional<QString>
ExternalToolExecutableResolver::resolveExpansionHunter(const std::optional<QString>& configuredPath)
{
    return resolve(configuredPath, {QStringLiteral("ExpansionHunter"), QStringLiteral("expansionhunter")});
}

std::optional<QString>
ExternalToolExecutableResolver::resolveTelomereHunter2(const std::optional<QString>& configuredPath)
{
    return resolve(configuredPath, {QStringLiteral("telomerehunter2")});
}

std::optional<QString>
ExternalToolExecutableResolver::expansionHunterCatalog(const std::optional<QString>& configuredPath)
{
    const std::optional<QString> executable = resolveExpansionHunter(configuredPath);
    if (!executable)
        return std::nullopt;
    const QString catalog = ExpansionHunterAdapter{FileQueries::parentPath(*executable)}.catalogURL();
    if (!FileQueries::exists(catalog))
        return std::nullopt;
    return catalog;
}

} // namespace veltor
