#include "Services/Alignment/FASTQPairing.h"

#include "Platform/FileQueries.h"
#include "Services/Runtime/UserPathPolicy.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace veltor::FASTQPairing {
namespace {

// A read tag "R1" standing alone between separators (or at the start).
QRegularExpression readTagPattern(QChar digit)
{
    return QRegularExpression(QStringLiteral("(?:^|[._-])R(") + digit + QStringLiteral(")(?=[._-])"),
                              QRegularExpression::CaseInsensitiveOption);
}

// A lone digit right before the FASTQ extension ("reads_1.fq").
QRegularExpression digitBeforeExtensionPattern(QChar digit)
{
    return QRegularExpression(QStringLiteral("[._-](") + digit + QStringLiteral(R"()(?=\.(?:fastq|fq)(?:\.gz)?$))"),
                              QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression& pattern(int which, Read read)
{
    static const QRegularExpression patterns[2][2] = {
        {readTagPattern(u'1'), digitBeforeExtensionPattern(u'1')},
        {readTagPattern(u'2'), digitBeforeExtensionPattern(u'2')},
    };
    return patterns[read == Read::r1 ? 0 : 1][which];
}

bool hasWhitespace(const QString& path)
{
    return UserPathPolicy::containsWhitespace(path)
        || UserPathPolicy::containsWhitespace(UserPathPolicy::resolvedPath(path));
}

std::optional<struct stat> statFollowing(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

QChar ownDigit(Read read)
{
    return read == Read::r1 ? u'1' : u'2';
}

QChar mateDigit(Read read)
{
    return read == Read::r1 ? u'2' : u'1';
}

const QStringList& acceptedExtensions()
{
    static const QStringList extensions{QStringLiteral("fastq"), QStringLiteral("fq"), QStringLiteral("fastq.gz"),
                                        QStringLiteral("fq.gz")};
    return extensions;
}

bool hasAcceptedExtension(const QString& fileName)
{
    const QString lower = fileName.toLower();
    for (const QString& extension : acceptedExtensions())
        if (lower.endsWith(u'.' + extension))
            return true;
    return false;
}

QStringList candidateNames(const QString& fileName, Read read)
{
    QStringList candidates;
    for (int which = 0; which < 2; ++which) {
        const QRegularExpression& regex = pattern(which, read);
        if (!regex.isValid())
            continue;
        QRegularExpressionMatchIterator matches = regex.globalMatch(fileName);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            QString candidate = fileName;
            candidate[match.capturedStart(1)] = mateDigit(read);
            if (!candidates.contains(candidate))
                candidates.append(candidate);
        }
    }
    return candidates;
}

std::optional<Read> inferredRead(const QString& fileName)
{
    const bool first = !candidateNames(fileName, Read::r1).isEmpty();
    const bool second = !candidateNames(fileName, Read::r2).isEmpty();
    if (first == second)
        return std::nullopt;
    return first ? Read::r1 : Read::r2;
}

QStringList availableMates(const QString& filePath, Read read)
{
    const QString folder = FileQueries::parentPath(filePath);
    const QString chosenResolved = FileQueries::resolvingSymlinks(filePath);
    const std::optional<struct stat> chosen = statFollowing(filePath);
    QStringList mates;
    for (const QString& name : candidateNames(FileQueries::lastComponent(filePath), read)) {
        const QString path = FileQueries::appending(folder, name);
        const QString resolved = FileQueries::resolvingSymlinks(path);
        if (resolved.isEmpty() || resolved == chosenResolved)
            continue;
        const std::optional<struct stat> mate = statFollowing(path);
        if (!mate || !S_ISREG(mate->st_mode))
            continue;
        // A hard link to the chosen file is the chosen file too.
        if (chosen && chosen->st_dev == mate->st_dev && chosen->st_ino == mate->st_ino)
            continue;
        if (!FileQueries::isReadable(path) || hasWhitespace(path))
            continue;
        mates.append(path);
    }
    return mates;
}

bool isSameFile(const QString& a, const QString& b)
{
    const std::optional<struct stat> first = statFollowing(a);
    const std::optional<struct stat> second = statFollowing(b);
    return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

std::optional<InputRefusal> checkInput(const QString& filePath)
{
    if (hasWhitespace(filePath))
        return InputRefusal::whitespace;
    if (!hasAcceptedExtension(FileQueries::lastComponent(filePath)))
        return InputRefusal::wrongExtension;
    const std::optional<struct stat> info = statFollowing(filePath);
    if (!info)
        return InputRefusal::missing;
    if (!S_ISREG(info->st_mode))
        return InputRefusal::notRegularFile;
    if (!FileQueries::isReadable(filePath))
        return InputRefusal::unreadable;
    return std::nullopt;
}

} // namespace veltor::FASTQPairing
