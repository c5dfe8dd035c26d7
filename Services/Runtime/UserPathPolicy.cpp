#include "Services/Runtime/UserPathPolicy.h"

#include "Services/Core/Localization.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace veltor::UserPathPolicy {
namespace {

bool isWhitespace(char32_t c)
{
    if (c >= 0x09 && c <= 0x0D)
        return true;
    if (c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    return QChar::category(c) == QChar::Separator_Space;
}

// Whether anything (also a dangling link) is at the path.
bool itemExists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

QString RejectionError::errorDescription() const
{
    return l10n("path.whitespaceNotAllowedFormat", m_chosenPath);
}

bool containsWhitespace(const QString& text)
{
    for (const char32_t c : text.toUcs4())
        if (isWhitespace(c))
            return true;
    return false;
}

QString resolvedPath(const QString& absolutePath)
{
    QString path = QDir::cleanPath(absolutePath);
    QStringList missing;
    while (path != u"/" && !path.isEmpty()) {
        if (itemExists(path))
            break;
        const qsizetype slash = path.lastIndexOf(u'/');
        missing.prepend(path.mid(slash + 1));
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    // canonicalFilePath resolves every link of an existing path; a dangling
    // final link resolves as far as its target's folder exists.
    QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString target = QFileInfo(path).symLinkTarget();
        resolved = target.isEmpty() ? path : target;
    }
    for (const QString& name : missing)
        resolved = (resolved.endsWith(u'/') ? resolved : resolved + u'/') + name;
    return resolved;
}

void validate(const QString& absolutePath)
{
    if (containsWhitespace(absolutePath) || containsWhitespace(resolvedPath(absolutePath)))
        throw RejectionError(absolutePath);
}

void validate(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    validate(url.toLocalFile());
}

std::optional<QString> validationMessage(const QUrl& url)
{
    try {
        validate(url);
    } catch (const RejectionError& error) {
        return error.errorDescription();
    }
    return std::nullopt;
}

} // namespace veltor::UserPathPolicy
