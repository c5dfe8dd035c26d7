#include "Services/Alignment/AlignmentIndex.h"

#include "Platform/FileIdentity.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor {
namespace AlignmentIndex {

namespace {

QString lowerExtension(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

bool isIndexable(const QString& alignmentPath)
{
    const QString extension = lowerExtension(alignmentPath);
    return extension == QStringLiteral("bam") || extension == QStringLiteral("cram");
}

QString indexPath(const QString& alignmentPath)
{
    return alignmentPath
        + (lowerExtension(alignmentPath) == QStringLiteral("cram") ? QStringLiteral(".crai") : QStringLiteral(".bai"));
}

bool isUsable(const QString& indexPath, std::optional<double> notOlderThan)
{
    if (indexPath.isEmpty())
        return false;
    const QByteArray encoded = QFile::encodeName(indexPath);
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
        return false;
    // An index samtools cannot open is as good as none; access() asks without
    // opening, so a FIFO or a slow mount never blocks here.
    if (::access(encoded.constData(), R_OK) != 0)
        return false;
    if (!notOlderThan)
        return true;
    const std::optional<FileIdentity> identity = FileIdentity::of(indexPath, false);
    return identity && identity->modificationSeconds >= *notOlderThan;
}

std::optional<double> modificationSeconds(const QString& path)
{
    const std::optional<FileIdentity> identity = FileIdentity::of(path, true);
    if (!identity)
        return std::nullopt;
    return identity->modificationSeconds;
}

QStringList indexCommand(const QString& samtools, int threads, const QString& output, const QString& alignmentPath)
{
    return {samtools,
            QStringLiteral("index"),
            QStringLiteral("-@"),
            QString::number(std::max(threads, 1)),
            QStringLiteral("-o"),
            output,
            alignmentPath};
}

} // namespace AlignmentIndex
} // namespace veltor
