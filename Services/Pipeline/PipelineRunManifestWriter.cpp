#include "Services/Pipeline/PipelineRunManifestWriter.h"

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    try {
        return PipelineRunManifest::decode(content);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace veltor
