#include "Services/Core/FileDigest.h"

#include "Platform/FileQueries.h"
#include "Platform/UniqueFd.h"

#include "Services/Core/FileDigestCache.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {

namespace {

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context newContext()
{
    Context context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        context.reset();
    return context;
}

QString hex(const unsigned char* digest, unsigned int length)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// One read buffer per thread, kept for the thread's life: hashing many files
// then costs no allocation or page faults per file.
unsigned char* threadBuffer()
{
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[FileDigest::readChunkBytes]);
    return buffer.get();
}

std::optional<QString> streamDigest(int fd, const CancellationToken& token)
{
    const Context context = newContext();
    if (!context)
        return std::nullopt;
    unsigned char* buffer = threadBuffer();
    for (;;) {
        token.throwIfCancelled();
        const ssize_t count = ::read(fd, buffer, FileDigest::readChunkBytes);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer, size_t(count)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return hex(digest, length);
}

std::optional<FileDigest::FileResult> digestFile(const QString& path, const CancellationToken& token,
                                                 FileDigestCache* cache)
{
    token.throwIfCancelled();
    // Never waits: a FIFO or device in place of the file is refused at once.
    const UniqueFd fd(FileQueries::openRegularFile(path));
    if (!fd.isOpen())
        return std::nullopt;
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0)
        return std::nullopt;
    const FileContentIdentity identity = FileContentIdentity::fromStatus(before);

    const auto compute = [&]() -> std::optional<QString> {
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        std::optional<QString> digest = streamDigest(fd.get(), token);
        // A writer that changed the file meanwhile leaves another identity;
        // the digest would then describe no state the file ever had.
        struct stat after {};
        if (!digest || ::fstat(fd.get(), &after) != 0 || FileContentIdentity::fromStatus(after) != identity)
            return std::nullopt;
        return digest;
    };
    // A file written a moment ago is read but not remembered (see isSettled).
    const std::optional<QString> digest =
        cache && identity.isSettled() ? cache->digest(identity, token, compute) : compute();
    if (!digest)
        return std::nullopt;
    return FileDigest::FileResult{*digest, identity};
}

} // namespace

QByteArray FileDigest::sha256(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        qFatal("SHA-256 unavailable in libcrypto"); // a broken installation, not a recoverable state
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QString FileDigest::sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(sha256(bytes).toHex());
}

std::optional<FileDigest::FileResult> FileDigest::sha256OfFile(const QString& path, const CancellationToken& token,
                                                               FileDigestCache* cache)
{
    return digestFile(path, token, cache ? cache : &FileDigestCache::shared());
}

std::optional<FileDigest::FileResult> FileDigest::sha256OfFileUncached(const QString& path,
                                                                       const CancellationToken& token)
{
    return digestFile(path, token, nullptr);
}

} // namespace veltor
