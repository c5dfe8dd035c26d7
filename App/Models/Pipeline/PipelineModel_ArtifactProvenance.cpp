// The analysis steps' two ways to write a provenance sidecar: in place (a
// failure is only logged) or beside a staged artifact (the caller publishes both).

#include "App/Models/LogModel.h"
#include "App/Models/PipelineModel.h"
#include "Services/Core/Error.h"

#include <QDateTime>
#include <QFileInfo>

namespace veltor {

void PipelineModel::writeArtifactProvenance(const QString& artifact, ArtifactReuse::Kind kind, const QString& source,
                                            const QString& sampleName)
{
    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    const QUrl artifactURL = QUrl::fromLocalFile(artifact);
    QString line;
    try {
        ArtifactReuse::ArtifactProvenance::write(artifactURL, kind, QUrl::fromLocalFile(source), sampleName, createdAt);
        line = QStringLiteral("🧾 Artefakt-Provenienz: ")
               + QFileInfo(ArtifactReuse::ArtifactProvenance::sidecarURL(artifactURL).toLocalFile()).fileName();
    } catch (...) {
        line = QStringLiteral("⚠️ Artefakt-Provenienz konnte nicht geschrieben werden: ")
               + describeError(std::current_exception());
    }
    if (m_log)
        m_log->log(line, LogLevel::info, false, true);
}

QString PipelineModel::stageArtifactProvenance(const QString& stagedArtifact, ArtifactReuse::Kind kind,
                                               const QString& source, const QString& sampleName)
{
    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    const QUrl artifactURL = QUrl::fromLocalFile(stagedArtifact);
    ArtifactReuse::ArtifactProvenance::write(artifactURL, kind, QUrl::fromLocalFile(source), sampleName, createdAt);
    return ArtifactReuse::ArtifactProvenance::sidecarURL(artifactURL).toLocalFile();
}

} // namespace veltor
