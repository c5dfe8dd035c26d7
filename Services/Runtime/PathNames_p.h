#pragma once

// Internal to the runtime: file-name pieces as the storage code names them.

#include <QDir>
#include <QString>
#include <QStringView>

#include <limits>
#include <optional>

namespace veltor::detail {

// The last path component ("/a/b.log.2" -> "b.log.2").
inline QString lastPathComponent(const QString& path)
{
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(u'/'))
        view.chop(1);
    return view.mid(view.lastIndexOf(u'/') + 1).toString();
}

// The extension of a file name: what follows its last dot. A leading dot (a
// hidden name) and a trailing dot give none.
inline std::optional<QString> pathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return std::nullopt;
    return name.mid(dot + 1);
}

// The path without the last extension of its last component.
inline QString deletingPathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const std::optional<QString> extension = pathExtension(name);
    if (!extension)
        return path;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.left(trimmed.size() - extension->size() - 1);
}

// A path with "." and ".." resolved textually and without a trailing slash;
// links are not followed.
inline QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(path);
}

// A whole decimal number, optionally signed ("+3", "-1", "03"); none for any
// other text and on overflow.
inline std::optional<qint64> wholeNumber(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace veltor::detail
