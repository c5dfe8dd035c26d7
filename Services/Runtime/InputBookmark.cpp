#include "Services/Runtime/InputBookmark.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace veltor {
namespace {

std::optional<InputBookmark> identityAt(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    InputBookmark bookmark;
    bookmark.path = QDir::cleanPath(path);
    bookmark.device = quint64(info.st_dev);
    bookmark.inode = quint64(info.st_ino);
    bookmark.size = qint64(info.st_size);
    bookmark.modificationTimeNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + qint64(info.st_mtim.tv_nsec);
    return bookmark;
}

template <class Integer> std::optional<Integer> numberField(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    Integer number{};
    if constexpr (std::is_unsigned_v<Integer>)
        number = value.toString().toULongLong(&ok);
    else
        number = value.toString().toLongLong(&ok);
    return ok ? std::optional<Integer>(number) : std::nullopt;
}

} // namespace

std::optional<InputBookmark> InputBookmark::create(const QString& path)
{
    return identityAt(path);
}

QByteArray InputBookmark::data() const
{
    const QJsonObject object{
        {QStringLiteral("path"), path},
        {QStringLiteral("device"), QString::number(device)},
        {QStringLiteral("inode"), QString::number(inode)},
        {QStringLiteral("size"), QString::number(size)},
        {QStringLiteral("modificationTimeNs"), QString::number(modificationTimeNs)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<InputBookmark> InputBookmark::fromData(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue path = object.value(QStringLiteral("path"));
    const auto device = numberField<quint64>(object, "device");
    const auto inode = numberField<quint64>(object, "inode");
    const auto size = numberField<qint64>(object, "size");
    const auto modified = numberField<qint64>(object, "modificationTimeNs");
    if (!path.isString() || !QDir::isAbsolutePath(path.toString()) || !device || !inode || !size || !modified)
        return std::nullopt;
    return InputBookmark{path.toString(), *device, *inode, *size, *modified};
}

std::optional<InputBookmark::Resolution> InputBookmark::resolve() const
{
    const std::optional<InputBookmark> now = identityAt(path);
    if (!now)
        return std::nullopt;
    // Another file at the same path (a new download, a re-run that rewrote it)
    // or the same file changed: found, but not what was bookmarked.
    return Resolution{now->path, *now != *this};
}

} // namespace veltor
