#pragma once

// Helpers shared by the readers of the small companion files beside reference
// data (checksum sidecars, readiness markers). Internal to Services/References.

#include "Platform/FileQueries.h"

#include <QString>
#include <QStringDecoder>

#include <limits>
#include <optional>

namespace veltor::referencecompanion {

// Companion files are a few hundred bytes; anything much larger is not one of
// ours and is not read in full.
inline constexpr qint64 maximumCompanionBytes = 64 * 1024;

// The whole file as UTF-8 text; none when it is missing, no regular file, larger
// than the cap, unreadable or not valid UTF-8.
inline std::optional<QString> readUtf8(const QString& path)
{
    const std::optional<QByteArray> bytes = FileQueries::readFile(path, maximumCompanionBytes + 1);
    if (!bytes || bytes->size() > maximumCompanionBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A plain unsigned decimal: digits only (no sign, no blanks), within 64 bits.
inline std::optional<quint64> parseUnsigned(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Exactly 64 hexadecimal digits of either case.
inline bool isHexDigest(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

} // namespace veltor::referencecompanion
