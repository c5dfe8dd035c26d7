#pragma once

#include "Services/Pipeline/PipelineCommand.h"
#include "Services/Tools/KnownToolIssues.h"

#include <optional>

namespace veltor {

// Queries and changes of the managed conda environments and version probes.
// `conda` is the conda executable's absolute path. An environment is chosen by
// "--prefix <prefix>" when a non-empty prefix is given, else by "-n <name>"
// when a non-empty name is given, else not at all.
namespace ToolsCommandBuilder {

PipelineCommand condaListCommand(const QString& conda, const std::optional<QString>& environment,
                                 const std::optional<QString>& prefix);
// conda list --explicit of the active environment; with a name, of that one.
PipelineCommand condaEnvSnapshotCommand(const QString& conda, const std::optional<QString>& environment = {});
// Dry run of updating the given packages (sorted), or all with none given.
PipelineCommand condaUpdateDryRunCommand(const QString& conda, const std::optional<QString>& environment,
                                         const std::optional<QString>& prefix, QStringList packages);
PipelineCommand condaRemoveDryRunCommand(const QString& conda, const QString& package);
// Installs the package without its known-broken versions.
PipelineCommand condaSingleToolUpdateCommand(const QString& conda, const QString& package,
                                             const KnownToolIssues::Table& issues = KnownToolIssues::table());
// Installs the newest version below `below`, without known-broken versions.
PipelineCommand condaPreviousToolVersionCommand(const QString& conda, const QString& package, const QString& below,
                                                const KnownToolIssues::Table& issues = KnownToolIssues::table());
PipelineCommand executableVersionCommand(const QString& executable, const QStringList& arguments);

// The six arguments that pin the channels to conda-forge and bioconda.
QStringList channelArguments();

} // namespace ToolsCommandBuilder
} // namespace veltor
