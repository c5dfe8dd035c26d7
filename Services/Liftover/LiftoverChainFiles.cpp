#include "Services/Liftover/LiftoverChainFiles.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Platform/UniqueFd.h"
#include "Services/Runtime/UserPathPolicy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::LiftoverChainFiles {

namespace fsc = FileSystemCalls;

QString resumeKey(const QString& downloadID)
{
    QString key = downloadID;
    key.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("dl_") + key;
}

const LiftoverChainInfo& info(LiftoverDirection direction)
{
    static const auto make = [](const char* file, const char* assembly, const char* label, const char* id,
                                const char* arrow, const char* size) {
        LiftoverChainInfo chain;
        chain.fileName = QString::fromUtf8(file);
        chain.urlPath = QStringLiteral("/goldenPath/%1/liftOver/%2").arg(QString::fromUtf8(assembly), chain.fileName);
        chain.downloadLabel = QString::fromUtf8(label);
        chain.downloadID = QString::fromUtf8(id);
        chain.resumeKey = resumeKey(chain.downloadID);
        const QString name = QString::fromUtf8(arrow);
        chain.startLogLine = QStringLiteral("⬇ Liftover Chain %1 (~%2 MB) …").arg(name, QString::fromUtf8(size));
        chain.removedLogLine = QStringLiteral("🗑 %1 Chain entfernt").arg(name);
        chain.removalFailurePrefix = QStringLiteral("[Fehler] %1 Chain entfernen: ").arg(name);
        return chain;
    };
    static const LiftoverChainInfo hg38ToHg19 = make("hg38ToHg19.over.chain.gz", "hg38", "chain_hg38_hg19",
                                                     "reference.liftover.hg38-to-hg19", "hg38→hg19", "0.7");
    static const LiftoverChainInfo hg19ToHg38 = make("hg19ToHg38.over.chain.gz", "hg19", "chain_hg19_hg38",
                                                     "reference.liftover.hg19-to-hg38", "hg19→hg38", "0.6");
    return direction == LiftoverDirection::hg38ToHg19 ? hg38ToHg19 : hg19ToHg38;
}

QString defaultDownloadHost()
{
    return QStringLiteral("hgdownload.soe.ucsc.edu");
}

QString downloadURL(const QString& host, LiftoverDirection direction)
{
    return QStringLiteral("https://") + host + info(direction).urlPath;
}

const QStringList& hg19ReferenceCandidates()
{
    // Every uncompressed name before the compressed ones.
    static const QStringList names{
        QStringLiteral("hg19.fa"),    QStringLiteral("GRCh37.fa"),    QStringLiteral("hs37d5.fa"),
        QStringLiteral("hg19.fa.gz"), QStringLiteral("GRCh37.fa.gz"), QStringLiteral("hs37d5.fa.gz"),
    };
    return names;
}

const QStringList& hg38ReferenceCandidates()
{
    // Each compressed name right after its uncompressed one.
    static const QStringList names{
        QStringLiteral("hg38.fa"),    QStringLiteral("hg38.fa.gz"),   QStringLiteral("hs38.fa"),
        QStringLiteral("hs38.fa.gz"), QStringLiteral("hs38d1.fa"),    QStringLiteral("hs38d1.fa.gz"),
        QStringLiteral("GRCh38.fa"),  QStringLiteral("GRCh38.fa.gz"),
    };
    return names;
}

void validateRoot(const QString& root)
{
    if (UserPathPolicy::containsWhitespace(root))
        throw PosixError(EINVAL, root);
    struct stat item {};
    if (::lstat(fsc::encodePath(root).constData(), &item) != 0)
        throw PosixError(errno, root);
    if (S_ISLNK(item.st_mode))
        throw PosixError(ELOOP, root);
    if (!S_ISDIR(item.st_mode))
        throw PosixError(ENOTDIR, root);
}

bool removeChain(const QString& root, const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QStringLiteral(".")
        || fileName == QStringLiteral(".."))
        throw PosixError(EINVAL, root + QLatin1Char('/') + fileName);
    const QString path = root + QLatin1Char('/') + fileName;
    // The root itself is opened without following a link, and the name is
    // looked up and removed relative to that very folder.
    const int folder = ::open(fsc::encodePath(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT)
            return false;
        const int code = errno;
        struct stat entry {};
        // O_DIRECTORY with O_NOFOLLOW answers ENOTDIR for a link to a folder.
        if (code == ENOTDIR && ::lstat(fsc::encodePath(root).constData(), &entry) == 0 && S_ISLNK(entry.st_mode))
            throw PosixError(ELOOP, root);
        throw PosixError(code, root);
    }
    const UniqueFd held(folder);
    const QByteArray name = fsc::encodePath(fileName);
    struct stat item {};
    if (::fstatat(folder, name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        throw PosixError(errno, path);
    }
    if (S_ISDIR(item.st_mode))
        throw PosixError(EISDIR, path);
    if (S_ISLNK(item.st_mode))
        throw PosixError(ELOOP, path);
    if (!S_ISREG(item.st_mode))
        throw PosixError(EINVAL, path);
    // Flags 0: unlinkat never removes a folder, whatever took the name meanwhile.
    if (::unlinkat(folder, name.constData(), 0) != 0) {
        if (errno == ENOENT)
            return false;
        throw PosixError(errno, path);
    }
    return true;
}

} // namespace veltor::LiftoverChainFiles
