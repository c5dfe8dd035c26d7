#include "Services/Pipeline/ManifestArtifact.h"

#include "Services/Core/JsonCoding.h"

#include <QUrl>

namespace veltor {

QJsonObject ManifestArtifact::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("url"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
    };
    if (sha256)
        object.insert(QStringLiteral("sha256"), *sha256);
    if (freshness)
        object.insert(QStringLiteral("freshness"), *freshness);
    if (byteSize)
        object.insert(QStringLiteral("byteSize"), qint64(*byteSize));
    return object;
}

ManifestArtifact ManifestArtifact::fromJson(const QJsonObject& object)
{
    ManifestArtifact artifact;
    artifact.id = json::string(object, QStringLiteral("id"));
    artifact.kind = json::string(object, QStringLiteral("kind"));
    const QString url = json::string(object, QStringLiteral("url"));
    if (url.startsWith(QLatin1String("file:"))) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid() || !parsed.isLocalFile())
            throw JsonDecodeError(QStringLiteral("url"), QStringLiteral("not a file URL"));
        artifact.path = parsed.toLocalFile();
    } else if (url.startsWith(QLatin1Char('/'))) {
        artifact.path = url; // a plain absolute path reads as the same file
    } else {
        throw JsonDecodeError(QStringLiteral("url"), QStringLiteral("not a file location"));
    }
    artifact.sha256 = json::optionalString(object, QStringLiteral("sha256"));
    artifact.freshness = json::optionalString(object, QStringLiteral("freshness"));
    if (const auto size = json::optionalInteger(object, QStringLiteral("byteSize"))) {
        if (*size < 0)
            throw JsonDecodeError(QStringLiteral("byteSize"), QStringLiteral("negative size"));
        artifact.byteSize = quint64(*size);
    }
    return artifact;
}

} // namespace veltor
