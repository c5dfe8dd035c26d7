#include "Services/Pipeline/PipelineFileFingerprint.h"

#include "Services/Core/FileDigest.h"
#include "Services/Core/JsonCoding.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace veltor {

namespace {

QDateTime modificationDate(qint64 seconds, qint64 nanoseconds)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
}

QDateTime modificationDate(const struct stat& status)
{
    return modificationDate(qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec));
}

bool statPath(const QString& path, struct stat& status, bool followLinks)
{
    const QByteArray native = QFile::encodeName(path);
    return (followLinks ? ::stat(native.constData(), &status) : ::lstat(native.constData(), &status)) == 0;
}

} // namespace

bool PipelineFileFingerprint::operator==(const PipelineFileFingerprint& other) const
{
    return path == other.path && size == other.size && modificationTime == other.modificationTime
        && sha256 == other.sha256;
}

size_t qHash(const PipelineFileFingerprint& fingerprint, size_t seed) noexcept
{
    // Presence markers keep an absent field apart from any present value.
    return qHashMulti(seed, fingerprint.path, fingerprint.size, fingerprint.modificationTime.has_value(),
                      fingerprint.modificationTime ? fingerprint.modificationTime->toMSecsSinceEpoch() : 0,
                      fingerprint.sha256.has_value(), fingerprint.sha256.value_or(QString()));
}

QJsonObject PipelineFileFingerprint::toJson() const
{
    QJsonObject object{
        {QStringLiteral("path"), path},
        {QStringLiteral("size"), qint64(size)},
    };
    if (modificationTime)
        object.insert(QStringLiteral("modificationTime"), json::toReferenceSeconds(*modificationTime));
    if (sha256)
        object.insert(QStringLiteral("sha256"), *sha256);
    return object;
}

PipelineFileFingerprint PipelineFileFingerprint::fromJson(const QJsonObject& object)
{
    PipelineFileFingerprint fingerprint;
    fingerprint.path = json::string(object, QStringLiteral("path"));
    const qint64 size = json::integer(object, QStringLiteral("size"));
    if (size < 0)
        throw JsonDecodeError(QStringLiteral("size"), QStringLiteral("negative size"));
    fingerprint.size = quint64(size);
    if (const auto seconds = json::optionalNumber(object, QStringLiteral("modificationTime")))
        fingerprint.modificationTime = json::fromReferenceSeconds(*seconds);
    fingerprint.sha256 = json::optionalString(object, QStringLiteral("sha256"));
    return fingerprint;
}

QString PipelineFileFingerprint::standardizedPath(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

std::optional<PipelineFileFingerprint> PipelineFileFingerprint::capture(const QString& path,
                                                                        const CancellationToken& token)
{
    // The path as the caller gave it (a link stays a link); the content and
    // identity are the target's, so a linked input is read and cached once,
    // exactly like the file it points to.
    const QString recorded = standardizedPath(path);
    const std::optional<FileDigest::FileResult> digest = FileDigest::sha256OfFile(recorded, token);
    if (!digest)
        return std::nullopt;
    return PipelineFileFingerprint{
        recorded, digest->identity.size,
        modificationDate(digest->identity.modificationSeconds, digest->identity.modificationNanoseconds),
        digest->sha256};
}

std::optional<PipelineFileFingerprint> PipelineFileFingerprint::captureMetadata(const QString& path)
{
    const QString recorded = standardizedPath(path);
    struct stat status {};
    if (!statPath(recorded, status, true) || !S_ISREG(status.st_mode))
        return std::nullopt;
    return PipelineFileFingerprint{recorded, quint64(status.st_size), modificationDate(status), std::nullopt};
}

PipelineFileFingerprint PipelineFileFingerprint::current(const QString& path)
{
    struct stat status {};
    if (!statPath(path, status, false))
        return PipelineFileFingerprint{path, 0, std::nullopt, std::nullopt};
    return PipelineFileFingerprint{path, quint64(status.st_size), modificationDate(status), std::nullopt};
}

} // namespace veltor
