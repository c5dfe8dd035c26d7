#include "Services/Analysis/PGx/SNPFileFingerprint.h"

#include "Services/Core/JsonCoding.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace veltor {

namespace {

constexpr qsizetype maxProjectPathBytes = 16384;

} // namespace

SNPFileFingerprint SNPFileFingerprint::current(const QString& path)
{
    SNPFileFingerprint fingerprint;
    fingerprint.path = path;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.contains('\0'))
        return fingerprint;
    // realpath resolves every link on the way; the item it names is then
    // examined as it is.
    char* resolved = ::realpath(encoded.constData(), nullptr);
    if (!resolved)
        return fingerprint;
    const QByteArray resolvedPath(resolved);
    std::free(resolved);
    fingerprint.path = QFile::decodeName(resolvedPath);
    struct stat status {};
    if (::lstat(resolvedPath.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return fingerprint;
    fingerprint.size = qint64(status.st_size);
    fingerprint.modificationDate = QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000, Qt::UTC);
    fingerprint.device = quint64(status.st_dev);
    fingerprint.inode = quint64(status.st_ino);
    fingerprint.changeTimeNanoseconds = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return fingerprint;
}

bool SNPFileFingerprint::isValidForProject() const
{
    const QByteArray encoded = path.toUtf8();
    if (encoded.isEmpty() || encoded.size() > maxProjectPathBytes || encoded.contains('\0')
        || !QFileInfo(path).isAbsolute())
        return false;
    if (size == 0 || !modificationDate.isValid())
        return false;
    return device.has_value() == inode.has_value();
}

bool SNPFileFingerprint::matches(const SNPFileFingerprint& now) const
{
    if (!isValidForProject() || size != now.size)
        return false;
    if (device && inode && now.device && now.inode && *device == *now.device) {
        if (*inode != *now.inode)
            return false;
        return !changeTimeNanoseconds || changeTimeNanoseconds == now.changeTimeNanoseconds;
    }
    if (path != now.path || !modificationDate.isValid() || !now.modificationDate.isValid())
        return false;
    return std::llabs(modificationDate.msecsTo(now.modificationDate)) < 1000;
}

bool SNPFileFingerprint::matchesCurrentFile(const QString& at) const
{
    return matches(current(at));
}

QJsonObject SNPFileFingerprint::toJson() const
{
    QJsonObject object{{QStringLiteral("path"), path}, {QStringLiteral("size"), size}};
    if (modificationDate.isValid())
        object.insert(QStringLiteral("modificationTime"), json::toReferenceSeconds(modificationDate));
    // JSON numbers are doubles: identifiers beyond 2^53 would lose digits, so
    // they are kept as the bits of a signed 64-bit integer, which Qt writes exactly.
    if (inode)
        object.insert(QStringLiteral("fileNumber"), qint64(*inode));
    if (device)
        object.insert(QStringLiteral("volumeNumber"), qint64(*device));
    if (changeTimeNanoseconds)
        object.insert(QStringLiteral("changeTimeNanoseconds"), *changeTimeNanoseconds);
    return object;
}

SNPFileFingerprint SNPFileFingerprint::fromJson(const QJsonObject& object)
{
    SNPFileFingerprint fingerprint;
    fingerprint.path = json::string(object, QStringLiteral("path"));
    fingerprint.size = json::integer(object, QStringLiteral("size"));
    if (const auto seconds = json::optionalNumber(object, QStringLiteral("modificationTime"))) {
        if (!std::isfinite(*seconds) || std::fabs(*seconds) > 1e12)
            throw JsonDecodeError(QStringLiteral("modificationTime"), QStringLiteral("not a finite time"));
        fingerprint.modificationDate = json::fromReferenceSeconds(*seconds);
    }
    if (const auto inode = json::optionalInteger(object, QStringLiteral("fileNumber")))
        fingerprint.inode = quint64(*inode);
    if (const auto device = json::optionalInteger(object, QStringLiteral("volumeNumber")))
        fingerprint.device = quint64(*device);
    fingerprint.changeTimeNanoseconds = json::optionalInteger(object, QStringLiteral("changeTimeNanoseconds"));
    return fingerprint;
}

} // namespace veltor
