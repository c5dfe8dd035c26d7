#include "Services/Runtime/LossyJSONStorage.h"

#include "Services/Core/Logging.h"
#include "Services/Runtime/PathNames_p.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

VELTOR_LOGGING_CATEGORY(lcLossyJSONStorage, "LossyJSONStorage")

namespace veltor::LossyJSONStorage {

std::optional<QString> preserveCorruptFile(const QString& path, const QDateTime& date)
{
    const QString name = veltor::detail::lastPathComponent(path);
    const std::optional<QString> extension = veltor::detail::pathExtension(name);
    const QString stem = extension ? name.left(name.size() - extension->size() - 1) : name;
    const QString extensionPart = extension ? u'.' + *extension : QString();
    const QString folder = QFileInfo(path).absolutePath();
    // Integer division truncates toward zero, also before 1970.
    const QString seconds = QString::number(date.toMSecsSinceEpoch() / 1000);

    QString copy = folder + u'/' + stem + QStringLiteral(".corrupt-") + seconds + extensionPart;
    if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink())
        copy = folder + u'/' + stem + QStringLiteral(".corrupt-") + seconds + u'-'
               + json::uuidText(QUuid::createUuid()) + extensionPart;

    QFile source(path);
    if (!source.copy(copy)) {
        qCWarning(lcLossyJSONStorage).noquote()
            << QStringLiteral("Sicherung von %1 fehlgeschlagen: %2").arg(name, source.errorString());
        return std::nullopt;
    }
    qCWarning(lcLossyJSONStorage).noquote() << QStringLiteral("Unlesbare Einträge in %1, Sicherung angelegt.").arg(name);
    return copy;
}

} // namespace veltor::LossyJSONStorage
