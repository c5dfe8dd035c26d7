#include "Models/FlagstatData.h"

#include <QList>
#include <QString>

#include <limits>

namespace veltor {
namespace {

// A signed decimal: optional '+' or '-', then digits only, without overflow.
std::optional<qint64> parseCount(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate negatively so the most negative value fits too.
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == minimum)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

std::optional<FlagstatData> FlagstatData::parse(QStringView text)
{
    static const QString separator = QStringLiteral(" + ");
    FlagstatData data;
    for (const QStringView line : text.split(u'\n')) {
        const qsizetype first = line.indexOf(separator);
        if (first < 0)
            continue;
        const std::optional<qint64> count = parseCount(line.first(first));
        // samtools never prints a negative count: such a line is no count.
        if (!count || *count < 0)
            continue;
        QStringView rest = line.sliced(first + separator.size());
        const qsizetype second = rest.indexOf(separator);
        if (second >= 0)
            rest = rest.first(second);
        const QString label = rest.toString().toLower();
        const auto has = [&](const char* word) { return label.contains(QLatin1StringView(word)); };

        // The first rule that matches wins: "primary duplicates", "primary
        // mapped" and the mate lines must not overwrite the plain counts.
        if (has("in total"))
            data.total = *count;
        else if (has("primary") && !has("duplicate") && !has("mapped"))
            data.primary = *count;
        else if (has("secondary"))
            data.secondary = *count;
        else if (has("supplementary"))
            data.supplementary = *count;
        else if (has("primary duplicates"))
            continue;
        else if (has("duplicates"))
            data.duplicates = *count;
        else if (has("properly paired"))
            data.properlyPaired = *count;
        else if (has("mapped") && !has("primary") && !has("mate") && !has("itself"))
            data.mapped = *count;
    }
    if (data.total < 1)
        return std::nullopt;
    return data;
}

} // namespace veltor
