#pragma once

#include "Services/Pipeline/PipelineCommand.h"

namespace veltor {

// Commands that list and unpack downloaded archives and make a downloaded
// launcher executable. The system tools are addressed by their fixed paths.
namespace DownloadCommandBuilder {

PipelineCommand unzipCommand(const QString& zip, const QString& destination);
// One entry name per line.
PipelineCommand unzipEntryListCommand(const QString& zip);
PipelineCommand zipInfoLongListingCommand(const QString& zip);
PipelineCommand chmodExecutableCommand(const QString& file);
PipelineCommand extractTarGzCommand(const QString& archive, const QString& destination);

} // namespace DownloadCommandBuilder
} // namespace veltor
