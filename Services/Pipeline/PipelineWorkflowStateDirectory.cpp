#include "Services/Pipeline/PipelineWorkflowStateDirectory.h"

#include "Services/Core/FileDigest.h"
#include "Services/Pipeline/PipelineFileFingerprint.h"

#include <QFileInfo>

namespace veltor {

QString PipelineWorkflowStateDirectory::url(const QString& tempDirectory, const QString& outputDirectory)
{
    const QString standardized = PipelineFileFingerprint::standardizedPath(outputDirectory);
    // A folder that does not exist yet keeps its standardised path.
    const QString resolved = QFileInfo(standardized).canonicalFilePath();
    const QString identity = resolved.isEmpty() ? standardized : resolved;
    const QByteArray digest = FileDigest::sha256(identity.toUtf8());
    return PipelineFileFingerprint::standardizedPath(tempDirectory) + QStringLiteral("/Veltor/workflow-state/")
        + QString::fromLatin1(digest.left(12).toHex());
}

} // namespace veltor
