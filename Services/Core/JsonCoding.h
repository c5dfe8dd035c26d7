#pragma once

#include "Services/Core/Error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace veltor {

// A JSON document that does not have the shape its reader expects.
class JsonDecodeError final : public Error {
public:
    JsonDecodeError(QString key, QString reason) : m_key(std::move(key)), m_reason(std::move(reason)) {}
    QString errorDescription() const override;
    const QString& key() const { return m_key; }
    const QString& reason() const { return m_reason; }

private:
    QString m_key;
    QString m_reason;
};

namespace json {

// Dates stored as seconds relative to 2001-01-01T00:00:00Z.
double toReferenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);

// Dates as ISO 8601 internet date-time text in UTC with whole seconds and a
// trailing "Z"; fractions are dropped. Throws JsonDecodeError naming `key` for
// an invalid date or one outside the years 0000-9999.
QString internetDateTimeText(const QDateTime& date, const QString& key);
// Reads internet date-time text with "Z" or a numeric offset, whole seconds
// only; throws JsonDecodeError naming `key` for anything else.
QDateTime parseInternetDateTime(const QString& text, const QString& key);

// Identifiers as canonical upper-case UUID text without braces.
QString uuidText(const QUuid& uuid);
std::optional<QUuid> uuidFromText(QStringView text);

// The JSON object that `bytes` hold; throws JsonDecodeError (no key) for text
// that is no JSON or holds no object.
QJsonObject parseObject(const QByteArray& bytes);

// Required fields: throw JsonDecodeError naming the key when missing or mistyped.
// Integers are read exactly (toInteger); a fractional number, or one outside
// the 64-bit range (1e300, 9.3e18), is refused as mistyped.
QString string(const QJsonObject& object, const QString& key);
qint64 integer(const QJsonObject& object, const QString& key);
double number(const QJsonObject& object, const QString& key);
bool boolean(const QJsonObject& object, const QString& key);
QJsonObject object(const QJsonObject& object, const QString& key);
QJsonArray array(const QJsonObject& object, const QString& key);

// Optional fields: none when missing or null; a present value of the wrong type
// still throws, so a damaged record is not silently read as "absent".
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
std::optional<double> optionalNumber(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBoolean(const QJsonObject& object, const QString& key);

// A required array of records (each an object that `T::fromJson` decodes);
// throws JsonDecodeError naming the key for a missing array or a non-object.
template <class T> QList<T> records(const QJsonObject& object, const QString& key)
{
    QList<T> list;
    for (const QJsonValue& element : array(object, key)) {
        if (!element.isObject())
            throw JsonDecodeError(key, QStringLiteral("expected objects"));
        list.append(T::fromJson(element.toObject()));
    }
    return list;
}

// The records' `toJson()` objects as an array.
template <class T> QJsonArray recordArray(const QList<T>& list)
{
    QJsonArray result;
    for (const T& element : list)
        result.append(element.toJson());
    return result;
}

} // namespace json

// Enumerations with payloads are a std::variant of case structs. Each case struct
// names itself and codes its own payload:
//
//   struct ProcessFailed {
//       static constexpr std::string_view caseName = "processFailed";
//       QString command; qint32 exitCode = 0; QString stderrTail;
//       bool operator==(const ProcessFailed&) const = default;
//       QJsonObject toJson() const;                        // payload fields only
//       static ProcessFailed fromJson(const QJsonObject&);  // throws JsonDecodeError
//   };
//
// A value codes as a one-key object {"processFailed": {...payload...}}; a case
// without payload as {"cancelled": {}}. Equality is the variant's own (same case,
// equal payload); the localised text is the owning type's errorDescription() or
// description(), written as a std::visit over the cases.
namespace detail {
// A case name as a template argument: TextCase<"missingTool">.
template <std::size_t N> struct CaseName {
    constexpr CaseName(const char (&text)[N]) { std::copy_n(text, N, chars); }
    constexpr std::string_view view() const { return {chars, N - 1}; }
    char chars[N];
};
} // namespace detail

// The common case whose payload is one text ({"missingTool": {"detail": "bwa"}}).
// Error types alias it per case: using MissingTool = TextCase<"missingTool">.
template <detail::CaseName Name> struct TextCase {
    static constexpr std::string_view caseName = Name.view();
    QString detail;
    bool operator==(const TextCase&) const = default;
    QJsonObject toJson() const { return {{QStringLiteral("detail"), detail}}; }
    static TextCase fromJson(const QJsonObject& object) { return {json::string(object, QStringLiteral("detail"))}; }
};

template <class Variant> std::string_view caseName(const Variant& value)
{
    return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::caseName; }, value);
}

template <class Variant> QJsonObject encodeCase(const Variant& value)
{
    return std::visit(
        [](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            return QJsonObject{
                {QString::fromUtf8(Case::caseName.data(), qsizetype(Case::caseName.size())), c.toJson()}};
        },
        value);
}

namespace detail {
template <class Variant, std::size_t... I>
Variant decodeCaseAt(const QString& name, const QJsonObject& payload, std::index_sequence<I...>)
{
    std::optional<Variant> result;
    auto tryCase = [&](auto index) {
        using Case = std::variant_alternative_t<decltype(index)::value, Variant>;
        if (!result && name == QLatin1StringView(Case::caseName.data(), qsizetype(Case::caseName.size())))
            result.emplace(std::in_place_index<decltype(index)::value>, Case::fromJson(payload));
    };
    (tryCase(std::integral_constant<std::size_t, I>{}), ...);
    if (!result)
        throw JsonDecodeError(name, QStringLiteral("unknown case"));
    return std::move(*result);
}
} // namespace detail

template <class Variant> Variant decodeCase(const QJsonValue& value)
{
    if (!value.isObject() || value.toObject().size() != 1)
        throw JsonDecodeError(QString(), QStringLiteral("expected an object with exactly one case key"));
    const QJsonObject object = value.toObject();
    const QString name = object.begin().key();
    const QJsonValue payload = object.begin().value();
    if (!payload.isObject())
        throw JsonDecodeError(name, QStringLiteral("payload is not an object"));
    return detail::decodeCaseAt<Variant>(name, payload.toObject(),
                                         std::make_index_sequence<std::variant_size_v<Variant>>{});
}

} // namespace veltor
