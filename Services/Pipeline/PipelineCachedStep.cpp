#include "Services/Pipeline/PipelineCachedStep.h"

namespace veltor {

QStringList PipelineCachedStep::outputPaths() const
{
    QStringList paths;
    paths.reserve(outputs.size());
    for (const PipelineArtifact& output : outputs)
        paths.append(output.path);
    return paths;
}

} // namespace veltor
