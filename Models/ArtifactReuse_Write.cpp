#include "Models/ArtifactReuse.h"

#include "Platform/PosixError.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace veltor {
namespace {

// The reader accepts exactly this form: "2024-05-01T10:20:30Z".
QString internetDateTime(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

} // namespace

QJsonObject ArtifactReuse::ArtifactProvenance::toJson() const
{
    QJsonObject object{
        {QStringLiteral("schemaVersion"), schemaVersion},   {QStringLiteral("artifactKind"), toRaw(artifactKind)},
        {QStringLiteral("sampleName"), sampleName},         {QStringLiteral("sourcePath"), sourcePath},
        {QStringLiteral("sourceFilename"), sourceFilename}, {QStringLiteral("createdAt"), internetDateTime(createdAt)},
    };
    if (sourceModificationDate)
        object.insert(QStringLiteral("sourceModificationDate"), internetDateTime(*sourceModificationDate));
    if (sourceFileSize)
        object.insert(QStringLiteral("sourceFileSize"), *sourceFileSize);
    return object;
}

void ArtifactReuse::ArtifactProvenance::write(const QUrl& artifact, Kind kind, const QUrl& source,
                                              const QString& sampleName, const QDateTime& createdAt)
{
    ArtifactProvenance record;
    record.schemaVersion = 1;
    record.artifactKind = kind;
    record.sampleName = sampleName;
    record.sourcePath = source.toLocalFile();
    record.sourceFilename = QFileInfo(record.sourcePath).fileName();
    record.sourceModificationDate = modificationDate(source);
    record.sourceFileSize = fileSize(source);
    // Whole seconds, as stored, so a record read back compares equal.
    record.createdAt = QDateTime::fromSecsSinceEpoch(createdAt.toSecsSinceEpoch(), Qt::UTC);
    if (record.sourceModificationDate)
        record.sourceModificationDate =
            QDateTime::fromSecsSinceEpoch(record.sourceModificationDate->toSecsSinceEpoch(), Qt::UTC);

    const QString sidecar = sidecarURL(artifact).toLocalFile();
    makeDirectories(QFileInfo(sidecar).absolutePath());
    VeltorRuntime::writeAtomically(QJsonDocument(record.toJson()).toJson(QJsonDocument::Indented), sidecar);
}

} // namespace veltor
