#pragma once

#include "Services/Core/JsonCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <concepts>
#include <exception>
#include <optional>

namespace veltor {

// Reads small JSON stores (run history, step cache) element by element: every
// record that decodes is kept, one that does not is dropped, and the caller
// learns whether anything was dropped so it can put the damaged file aside
// (preserveCorruptFile) before overwriting it. Nothing here throws or keeps
// state; every function may run on any thread.
//
// Records decode through `static T fromJson(const QJsonObject&)` (throwing on a
// bad record, as every record of the code base does); a JSON element that is
// not an object (null included) does not decode. An explicit decoder taking a
// QJsonValue may be passed instead.
namespace LossyJSONStorage {

template <class T> struct ArrayResult {
    QList<T> values;       // the records that decoded, in file order
    bool complete = false; // true exactly when every element decoded
};

template <class T> struct DictionaryResult {
    QMap<QString, T> values; // member name -> record, for the members that decoded
    bool complete = false;   // true exactly when every member decoded
};

template <class T>
concept DecodableRecord = requires(const QJsonObject& object)
{
    {
        T::fromJson(object)
        } -> std::convertible_to<T>;
};

namespace detail {
template <class T, class Decode> std::optional<T> decodeElement(const QJsonValue& element, const Decode& decode)
{
    try {
        return std::optional<T>(decode(element));
    } catch (const std::exception&) {
        return std::nullopt; // a bad element only drops itself
    }
}

template <DecodableRecord T> T decodeObject(const QJsonValue& element)
{
    if (!element.isObject())
        throw JsonDecodeError(QString(), QStringLiteral("expected an object"));
    return T::fromJson(element.toObject());
}
} // namespace detail

// Content that is not a JSON array (not JSON, an object, empty) gives no values
// and complete == false.
template <class T, class Decode> ArrayResult<T> decodeArray(const QByteArray& content, const Decode& decode)
{
    ArrayResult<T> result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return result;
    const QJsonArray elements = document.array();
    for (const QJsonValue& element : elements)
        if (std::optional<T> value = detail::decodeElement<T>(element, decode))
            result.values.append(std::move(*value));
    result.complete = result.values.size() == elements.size();
    return result;
}

template <DecodableRecord T> ArrayResult<T> decodeArray(const QByteArray& content)
{
    return decodeArray<T>(content, &detail::decodeObject<T>);
}

// Content that is not a JSON object gives an empty map and complete == false.
template <class T, class Decode> DictionaryResult<T> decodeDictionary(const QByteArray& content, const Decode& decode)
{
    DictionaryResult<T> result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return result;
    const QJsonObject members = document.object();
    bool dropped = false;
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (std::optional<T> value = detail::decodeElement<T>(member.value(), decode))
            result.values.insert(member.key(), std::move(*value));
        else
            dropped = true;
    }
    result.complete = !dropped;
    return result;
}

template <DecodableRecord T> DictionaryResult<T> decodeDictionary(const QByteArray& content)
{
    return decodeDictionary<T>(content, &detail::decodeObject<T>);
}

// Copies the file at `path` into its own folder as "<stem>.corrupt-<S><.ext>",
// S being `date`'s whole seconds since 1970 (truncated toward zero); when that
// name is taken, "<stem>.corrupt-<S>-<UUID><.ext>". The file itself stays. Logs
// the outcome (category "LossyJSONStorage") and returns the copy's path, or
// none when no copy could be made; callers then leave the damaged file as it is.
// Only a regular file is copied (links followed): a FIFO or device under the
// store's name gives none at once instead of a copy that never ends.
std::optional<QString> preserveCorruptFile(const QString& path, const QDateTime& date);

// Renames the file at `path` (a link as itself) to the name preserveCorruptFile()
// would copy it to, for a store file too large to read: copying it would cost as
// much as it is large, renaming costs nothing, and the store starts anew without
// losing it. Logs the outcome and returns the new path, or none when it could
// not be renamed; the file then stays where it was.
std::optional<QString> moveCorruptFileAside(const QString& path, const QDateTime& date);

} // namespace LossyJSONStorage

} // namespace veltor
