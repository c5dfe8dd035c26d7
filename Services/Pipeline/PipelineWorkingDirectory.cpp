#include "Services/Pipeline/PipelineWorkingDirectory.h"

#include "Platform/PosixError.h"
#include "Services/Core/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>

namespace veltor::PipelineWorkingDirectory {

QString safePathComponent(const QString& text)
{
    QString result;
    bool lastWasDash = false;
    for (const char32_t scalar : text.toUcs4()) {
        const bool keep = QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar) || scalar == U'_';
        if (keep) {
            result += QString::fromUcs4(&scalar, 1);
            lastWasDash = false;
        } else if (!lastWasDash) {
            result += u'-';
            lastWasDash = true;
        }
    }
    while (result.startsWith(u'-'))
        result.remove(0, 1);
    while (result.endsWith(u'-'))
        result.chop(1);
    return result.isEmpty() ? QStringLiteral("sample") : result;
}

QString prepare(const QString& tempDirectory, const QString& sampleID, const QString& component)
{
    const QString folder = QDir::cleanPath(tempDirectory) + QStringLiteral("/Veltor/workflow/")
        + safePathComponent(sampleID) + u'/' + safePathComponent(component).toLower() + u'/'
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    makeDirectories(folder);
    return folder;
}

bool removeOwned(const QString& folder, const std::function<void(const QString&)>& log)
{
    const auto report = [&](const QString& line) {
        if (log)
            log(line);
    };
    const QStringList components = QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts);
    const bool owned = QDir::isAbsolutePath(folder) && components.size() >= 5
        && !QUuid::fromString(components.last()).isNull() && components.last().size() == 36
        && components.at(components.size() - 4) == QLatin1String("workflow")
        && components.at(components.size() - 5) == QLatin1String("Veltor");
    if (!owned) {
        report(l10n(QStringLiteral("artifactPublication.workingDirectory.notOwned"), folder));
        return false;
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) == 0) {
        bool removed = false;
        QString reason;
        if (S_ISDIR(info.st_mode)) {
            removed = QDir(folder).removeRecursively();
        } else {
            removed = QFile::remove(folder);
        }
        if (!removed || ::lstat(QFile::encodeName(folder).constData(), &info) == 0) {
            reason = PosixError(errno ? errno : EIO, folder).errorDescription();
            report(l10n(QStringLiteral("artifactPublication.workingDirectory.removalFailed"), folder, reason));
            return false;
        }
    }
    report(l10n(QStringLiteral("artifactPublication.workingDirectory.removed"), folder));
    return true;
}

} // namespace veltor::PipelineWorkingDirectory
