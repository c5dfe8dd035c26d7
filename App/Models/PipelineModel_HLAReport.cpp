#include "App/Models/PipelineModel.h"

#include "App/Models/Workspace/WorkspaceModel.h"
#include "Models/BAMFile.h"
#include "Platform/FileQueries.h"
#include "Services/HLA/HLATyping.h"

namespace veltor {

void PipelineModel::refreshHLAReportMissing()
{
    bool missing = false;
    const WorkspaceModel* workspace = m_workspace.data();
    const std::optional<QString> output = workspace ? workspace->effectiveOutputDir() : std::nullopt;
    if (workspace && workspace->bamFile() && output) {
        const QUrl& url = workspace->bamFile()->url;
        const QString bam = url.isLocalFile() ? url.toLocalFile() : url.path();
        const QString sample = workspace->effectiveSampleName();
        bool hasResult = false;
        for (const QString& candidate : HLATypingRequest::reportBestguessCandidates(*output, sample, bam)) {
            if (FileQueries::exists(candidate)) {
                hasResult = true;
                break;
            }
        }
        missing = hasResult
            && !FileQueries::exists(FileQueries::appending(*output, sample + QStringLiteral("_HLA_report.html")));
    }
    setHlaReportMissing(missing);
}

} // namespace veltor
