#include "Services/Pipeline/PipelineRunManifestWriter.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFile>
#include <QFileInfo>

namespace veltor {

void PipelineRunManifestWriter::write(const PipelineRunManifest& manifest, const QString& path)
{
    makeDirectories(QFileInfo(path).absolutePath());
    VeltorRuntime::writeAtomically(manifest.encode(), path);
}

std::optional<PipelineRunManifest> PipelineRunManifestWriter::read(const QString& path)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(path, maximumManifestBytes);
    if (content.error != 0)
        return std::nullopt;
    try {
        return PipelineRunManifest::decode(content.bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace veltor
