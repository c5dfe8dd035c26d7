#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// Turns a configured tool location (a file or a folder) into an executable.
namespace ExternalToolExecutableResolver {

// None for no or an empty path, or when nothing exists there. A file: itself
// when executable. A folder: the first executable file among folder/name for
// each name, then folder/<the folder's own name>.
std::optional<QString> resolve(const std::optional<QString>& configuredPath, const QStringList& executableNames);
std::optional<QString> resolveAldy(const std::optional<QString>& configuredPath);
std::optional<QString> resolveExpansionHunter(const std::optional<QString>& configuredPath);
std::optional<QString> resolveTelomereHunter2(const std::optional<QString>& configuredPath);

// The medical repeat catalogue beside the resolved ExpansionHunter executable,
// when that file exists.
std::optional<QString> expansionHunterCatalog(const std::optional<QString>& configuredPath);

} // namespace ExternalToolExecutableResolver

} // namespace veltor
