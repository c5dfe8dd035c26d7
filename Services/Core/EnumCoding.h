#pragma once

#include <QAnyStringView>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace veltor {

// Plain enumerations with stable raw values (stored in files, keys and JSON).
// Specialise EnumCases next to the enum, listing every case with its raw text:
//
//   enum class RunType { pipeline, alignment };
//   template <> struct EnumCases<RunType> {
//       static constexpr std::array values{
//           std::pair{RunType::pipeline, std::string_view("pipeline")},
//           std::pair{RunType::alignment, std::string_view("alignment")},
//       };
//   };
//
// then toRaw(x), fromRaw<RunType>(text) and allCases<RunType>() work. The order
// of `values` is the enum's declared case order.
template <class E> struct EnumCases;

template <class E>
concept CodableEnum = requires
{
    EnumCases<E>::values;
};

template <CodableEnum E> constexpr std::string_view rawView(E value)
{
    for (const auto& [candidate, raw] : EnumCases<E>::values)
        if (candidate == value)
            return raw;
    return {};
}

template <CodableEnum E> QString toRaw(E value)
{
    const std::string_view raw = rawView(value);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

// The case whose raw value is exactly `raw`; none for any other text.
template <CodableEnum E> std::optional<E> fromRaw(QAnyStringView raw)
{
    for (const auto& [candidate, text] : EnumCases<E>::values)
        if (QAnyStringView::compare(raw, QUtf8StringView(text.data(), qsizetype(text.size()))) == 0)
            return candidate;
    return std::nullopt;
}

template <CodableEnum E> constexpr auto allCases()
{
    std::array<E, EnumCases<E>::values.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = EnumCases<E>::values[i].first;
    return cases;
}

} // namespace veltor
