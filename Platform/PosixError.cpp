#include "Platform/PosixError.h"

#include "Services/Core/Localization.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace veltor {

QString PosixError::errorDescription() const
{
    return l10n("runtime.posixError", m_path, qt_error_string(m_code));
}

void makeDirectories(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0777) == 0)
        return;
    int error = errno;
    if (error == ENOENT) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash > 0) {
            makeDirectories(path.left(slash));
            if (::mkdir(native.constData(), 0777) == 0)
                return;
            error = errno;
        }
    }
    struct stat info {};
    if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    throw PosixError(error == EEXIST ? ENOTDIR : error, path);
}

} // namespace veltor
