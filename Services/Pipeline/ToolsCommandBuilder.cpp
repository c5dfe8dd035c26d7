#include "Services/Pipeline/ToolsCommandBuilder.h"

#include <algorithm>

namespace veltor::ToolsCommandBuilder {
namespace {

QStringList environmentSelector(const std::optional<QString>& environment, const std::optional<QString>& prefix)
{
    if (prefix && !prefix->isEmpty())
        return {QStringLiteral("--prefix"), *prefix};
    if (environment && !environment->isEmpty())
        return {QStringLiteral("-n"), *environment};
    return {};
}

} // namespace

QStringList channelArguments()
{
    return {QStringLiteral("--override-channels"),
            QStringLiteral("-c"),
            QStringLiteral("conda-forge"),
            QStringLiteral("-c"),
            QStringLiteral("bioconda"),
            QStringLiteral("--strict-channel-priority")};
}

PipelineCommand condaListCommand(const QString& conda, const std::optional<QString>& environment,
                                 const std::optional<QString>& prefix)
{
    return {QStringLiteral("conda list"),
            QStringList{conda, QStringLiteral("list")} + environmentSelector(environment, prefix)
                + QStringList{QStringLiteral("--json")}};
}

PipelineCommand condaEnvSnapshotCommand(const QString& conda, const std::optional<QString>& environment)
{
    return {QStringLiteral("conda environment snapshot"),
            QStringList{conda, QStringLiteral("list")} + environmentSelector(environment, std::nullopt)
                + QStringList{QStringLiteral("--explicit")}};
}

PipelineCommand condaUpdateDryRunCommand(const QString& conda, const std::optional<QString>& environment,
                                         const std::optional<QString>& prefix, QStringList packages)
{
    QStringList arguments{conda, QStringLiteral("update"), QStringLiteral("--dry-run"), QStringLiteral("--json")};
    arguments += environmentSelector(environment, prefix);
    arguments += channelArguments();
    if (packages.isEmpty()) {
        arguments << QStringLiteral("--all");
    } else {
        std::sort(packages.begin(), packages.end());
        arguments += packages;
    }
    return {QStringLiteral("conda update dry-run"), arguments};
}

PipelineCommand condaRemoveDryRunCommand(const QString& conda, const QString& package)
{
    return {QStringLiteral("conda remove dry-run"),
            {conda, QStringLiteral("remove"), QStringLiteral("--dry-run"), QStringLiteral("--json"), package}};
}

PipelineCommand condaSingleToolUpdateCommand(const QString& conda, const QString& package,
                                             const KnownToolIssues::Table& issues)
{
    return {QStringLiteral("conda install/update tool"),
            QStringList{conda, QStringLiteral("install"), QStringLiteral("-y")} + channelArguments()
                + QStringList{KnownToolIssues::excludedPackageSpec(package, issues)}};
}

PipelineCommand condaPreviousToolVersionCommand(const QString& conda, const QString& package, const QString& below,
                                                const KnownToolIssues::Table& issues)
{
    return {QStringLiteral("conda install previous tool version"),
            QStringList{conda, QStringLiteral("install"), QStringLiteral("-y")} + channelArguments()
                + QStringList{package + u'<' + below + KnownToolIssues::exclusionConstraintSuffix(package, issues)}};
}

PipelineCommand executableVersionCommand(const QString& executable, const QStringList& arguments)
{
    return {QStringLiteral("tool version probe"), QStringList{executable} + arguments};
}

} // namespace veltor::ToolsCommandBuilder
