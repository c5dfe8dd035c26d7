#pragma once

#include <QStringView>
#include <QtGlobal>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace veltor {

// The one reader of whole decimal numbers in tool output and companion files,
// byte-level or over UTF-16 text: ASCII digits only (no blanks, no locale, no
// hexadecimal), none on any other character and on overflow. No state, any
// thread, never throws.
namespace DecimalText {

namespace detail {

inline char32_t unit(char c)
{
    return char32_t(static_cast<unsigned char>(c));
}
inline char32_t unit(QChar c)
{
    return char32_t(c.unicode());
}

// At least one digit and nothing else, the value at most `limit`.
template <typename View> std::optional<std::uint64_t> magnitude(View digits, std::uint64_t limit)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const auto c : digits) {
        const char32_t u = unit(c);
        if (u < U'0' || u > U'9')
            return std::nullopt;
        const auto digit = std::uint64_t(u - U'0');
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

template <typename View> bool startsWith(View text, char32_t c)
{
    return !text.empty() && unit(text.front()) == c;
}

inline std::string_view dropFirst(std::string_view text)
{
    return text.substr(1);
}
inline QStringView dropFirst(QStringView text)
{
    return text.mid(1);
}

constexpr auto maxSigned = std::uint64_t(std::numeric_limits<qint64>::max());

template <typename View> std::optional<qint64> digitsOnly(View text)
{
    const std::optional<std::uint64_t> value = magnitude(text, maxSigned);
    return value ? std::optional<qint64>(qint64(*value)) : std::nullopt;
}

template <typename View> std::optional<qint64> count(View text)
{
    if (startsWith(text, U'+'))
        text = dropFirst(text);
    return digitsOnly(text);
}

template <typename View> std::optional<qint64> integer(View text)
{
    bool negative = false;
    if (startsWith(text, U'+') || startsWith(text, U'-')) {
        negative = startsWith(text, U'-');
        text = dropFirst(text);
    }
    // Accumulated as a magnitude so that the most negative value fits too.
    const std::optional<std::uint64_t> value = magnitude(text, negative ? maxSigned + 1 : maxSigned);
    if (!value)
        return std::nullopt;
    if (!negative)
        return qint64(*value);
    return *value == maxSigned + 1 ? std::numeric_limits<qint64>::min() : -qint64(*value);
}

} // namespace detail

// Digits only (no sign), within the signed 64-bit range.
inline std::optional<qint64> digitsOnly(std::string_view text)
{
    return detail::digitsOnly(text);
}
inline std::optional<qint64> digitsOnly(QStringView text)
{
    return detail::digitsOnly(text);
}

// A non-negative count: an optional "+" and digits, within the signed 64-bit range.
inline std::optional<qint64> count(std::string_view text)
{
    return detail::count(text);
}
inline std::optional<qint64> count(QStringView text)
{
    return detail::count(text);
}

// An optional sign and digits, within the signed 64-bit range (its most
// negative value included).
inline std::optional<qint64> integer(std::string_view text)
{
    return detail::integer(text);
}
inline std::optional<qint64> integer(QStringView text)
{
    return detail::integer(text);
}

} // namespace DecimalText
} // namespace veltor
