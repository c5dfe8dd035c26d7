#include "Services/Pipeline/PipelineFileFingerprint.h"

#include "Services/Core/JsonCoding.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltor {

namespace {

constexpr size_t readChunkBytes = 4 * 1024 * 1024;

QDateTime modificationDate(const struct stat& status)
{
    const qint64 milliseconds = qint64(status.st_mtim.tv_sec) * 1000 + qint64(status.st_mtim.tv_nsec) / 1000000;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

bool statPath(const QString& path, struct stat& status, bool followLinks)
{
    const QByteArray native = QFile::encodeName(path);
    return (followLinks ? ::stat(native.constData(), &status) : ::lstat(native.constData(), &status)) == 0;
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The digest of the open descriptor's content, or none on a read failure.
std::optional<QString> sha256OfDescriptor(int descriptor)
{
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<unsigned char> buffer(readChunkBytes);
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), size_t(count)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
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

std::optional<PipelineFileFingerprint> PipelineFileFingerprint::capture(const QString& path)
{
    const QString recorded = standardizedPath(path);
    struct stat before{};
    if (!statPath(recorded, before, true) || !S_ISREG(before.st_mode))
        return std::nullopt;

    const int descriptor = ::open(QFile::encodeName(recorded).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    const std::optional<QString> digest = sha256OfDescriptor(descriptor);
    ::close(descriptor); // a close error cannot change what was read
    if (!digest)
        return std::nullopt;

    // A writer that changed the file while it was read leaves a different
    // size or time; the digest would then describe no state the file ever had.
    struct stat after{};
    if (!statPath(recorded, after, true))
        return std::nullopt;
    if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec
        || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return std::nullopt;

    return PipelineFileFingerprint{recorded, quint64(before.st_size), modificationDate(before), digest};
}

std::optional<PipelineFileFingerprint> PipelineFileFingerprint::captureMetadata(const QString& path)
{
    const QString recorded = standardizedPath(path);
    struct stat status{};
    if (!statPath(recorded, status, true) || !S_ISREG(status.st_mode))
        return std::nullopt;
    return PipelineFileFingerprint{recorded, quint64(status.st_size), modificationDate(status), std::nullopt};
}

PipelineFileFingerprint PipelineFileFingerprint::current(const QString& path)
{
    struct stat status{};
    if (!statPath(path, status, false))
        return PipelineFileFingerprint{path, 0, std::nullopt, std::nullopt};
    return PipelineFileFingerprint{path, quint64(status.st_size), modificationDate(status), std::nullopt};
}

} // namespace veltor
