#include "Services/Pipeline/DownloadCommandBuilder.h"

namespace veltor::DownloadCommandBuilder {

PipelineCommand unzipCommand(const QString& zip, const QString& destination)
{
    return {QStringLiteral("unzip archive"),
            {QStringLiteral("/usr/bin/unzip"), QStringLiteral("-o"), zip, QStringLiteral("-d"), destination}};
}

PipelineCommand unzipEntryListCommand(const QString& zip)
{
    return {QStringLiteral("unzip list entries"), {QStringLiteral("/usr/bin/unzip"), QStringLiteral("-Z1"), zip}};
}

PipelineCommand zipInfoLongListingCommand(const QString& zip)
{
    return {QStringLiteral("zipinfo long listing"), {QStringLiteral("/usr/bin/zipinfo"), QStringLiteral("-l"), zip}};
}

PipelineCommand chmodExecutableCommand(const QString& file)
{
    return {QStringLiteral("chmod executable"), {QStringLiteral("/bin/chmod"), QStringLiteral("+x"), file}};
}

PipelineCommand extractTarGzCommand(const QString& archive, const QString& destination)
{
    return {QStringLiteral("extract tar.gz archive"),
            {QStringLiteral("/usr/bin/tar"), QStringLiteral("xzvf"), archive, QStringLiteral("-C"), destination}};
}

} // namespace veltor::DownloadCommandBuilder
