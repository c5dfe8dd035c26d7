#include "Services/Alignment/AlignmentFileChoice.h"

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Localization.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace veltor::AlignmentFileChoice {

const QStringList& alignmentExtensions()
{
    static const QStringList extensions{QStringLiteral("bam"), QStringLiteral("cram"), QStringLiteral("sam")};
    return extensions;
}

QString alignmentTypeName()
{
    return QStringLiteral("BAM / CRAM / SAM");
}

bool hasAllowedExtension(const QString& fileName, const QStringList& allowed)
{
    const QString name = fileName.toLower();
    for (const QString& extension : allowed) {
        if (!extension.isEmpty() && name.endsWith(QLatin1Char('.') + extension))
            return true;
    }
    return false;
}

QString invalidFormatMessage(const QString& typeName, const QStringList& allowed)
{
    QStringList dotted;
    for (const QString& extension : allowed)
        dotted << QLatin1Char('.') + extension;
    return QStringLiteral("Ungültiges Dateiformat für ") + typeName + QStringLiteral(". Erwartet: ")
        + dotted.join(QStringLiteral(", ")) + QLatin1Char('.');
}

bool isCRAMPath(const QString& path)
{
    return QFileInfo(path).suffix().toLower() == QStringLiteral("cram");
}

std::optional<FileKindProblem> fileKindProblem(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat entry {};
    if (path.isEmpty() || ::lstat(encoded.constData(), &entry) != 0)
        return FileKindProblem::missing;
    struct stat target {};
    if (::stat(encoded.constData(), &target) != 0)
        return S_ISLNK(entry.st_mode) ? FileKindProblem::danglingLink : FileKindProblem::missing;
    if (S_ISDIR(target.st_mode))
        return FileKindProblem::folder;
    if (!S_ISREG(target.st_mode))
        return FileKindProblem::specialFile;
    return std::nullopt;
}

QString fileKindMessage(FileKindProblem problem, const QString& path)
{
    switch (problem) {
    case FileKindProblem::missing: return l10n("alignmentFile.load.missingFormat", path);
    case FileKindProblem::folder: return l10n("alignmentFile.load.folderFormat", path);
    case FileKindProblem::specialFile: return l10n("alignmentFile.load.specialFileFormat", path);
    case FileKindProblem::danglingLink: return l10n("alignmentFile.load.danglingLinkFormat", path);
    }
    return l10n("alignmentFile.load.missingFormat", path);
}

QStringList markdupReportCandidates(const QString& path)
{
    const auto withoutExtensions = [](const QString& full, int count) {
        QString result = full;
        for (int i = 0; i < count; ++i) {
            const qsizetype slash = result.lastIndexOf(QLatin1Char('/'));
            const qsizetype dot = result.lastIndexOf(QLatin1Char('.'));
            if (dot > slash + 1) // a leading dot names a hidden file, not an extension
                result.truncate(dot);
        }
        return result;
    };
    QStringList candidates{withoutExtensions(path, 1) + QStringLiteral("_markdup.txt")};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.mid(slash + 1).toLower().endsWith(QStringLiteral(".markdup.bam")))
        candidates << withoutExtensions(path, 2) + QStringLiteral("_markdup.txt");
    return candidates;
}

HeaderLineCounts countHeaderLines(QStringView header)
{
    HeaderLineCounts counts;
    for (const QStringView line : header.tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"@SQ\t"))
            ++counts.sequences;
        else if (line.startsWith(u"@RG\t"))
            ++counts.readGroups;
    }
    return counts;
}

QString assemblyLabel(const QString& referenceLabel, VeltorBuild build)
{
    if (!referenceLabel.isEmpty())
        return referenceLabel;
    return toRaw(build);
}

} // namespace veltor::AlignmentFileChoice
