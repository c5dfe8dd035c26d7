#include "Services/Analysis/SampleQC/VCFQualityCalculator.h"

#include "Services/Core/ByteLines.h"

#include <array>
#include <limits>

namespace veltor::VCFQualityCalculator {

namespace {

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

bool containsIgnoringCase(QByteArrayView text, QByteArrayView lowerNeedle)
{
    if (lowerNeedle.size() > text.size())
        return false;
    for (qsizetype start = 0; start + lowerNeedle.size() <= text.size(); ++start) {
        qsizetype i = 0;
        while (i < lowerNeedle.size()) {
            char c = text[start + i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != lowerNeedle[i])
                break;
            ++i;
        }
        if (i == lowerNeedle.size())
            return true;
    }
    return false;
}

} // namespace

std::optional<qint64> decimalInteger(QByteArrayView field)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    if (i == field.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Accumulated negatively so that the most negative value fits.
        if (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_sub_overflow(value, qint64(c - '0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

std::optional<VCFQualityMetrics> parseBcftoolsStats(QByteArrayView report)
{
    VCFQualityMetrics metrics;
    qsizetype lineStart = 0;
    while (lineStart <= report.size()) {
        qsizetype lineEnd = report.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = report.size();
        const QByteArrayView line = report.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        // The first six fields are all any rule reads.
        std::array<QByteArrayView, 6> fields;
        const qsizetype count = leadingFields(line, '\t', fields);
        if (count < 4)
            continue;
        const auto number = [](QByteArrayView field) { return decimalInteger(field).value_or(0); };
        if (fields[0] == "SN") {
            const QByteArrayView key = fields[2];
            if (containsIgnoringCase(key, "number of records"))
                metrics.recordCount = number(fields[3]);
            else if (containsIgnoringCase(key, "number of snps"))
                metrics.snpCount = number(fields[3]);
            else if (containsIgnoringCase(key, "number of indels"))
                metrics.indelCount = number(fields[3]);
        } else if (fields[0] == "TSTV") {
            metrics.transitionCount = number(fields[2]);
            metrics.transversionCount = number(fields[3]);
        } else if (fields[0] == "PSC" && count >= 6) {
            metrics.altHomCount = saturatingAdd(metrics.altHomCount, number(fields[4]));
            metrics.hetCount = saturatingAdd(metrics.hetCount, number(fields[5]));
        }
        if (lineEnd == report.size())
            break;
    }
    if (metrics.recordCount < 1)
        return std::nullopt;
    return metrics;
}

} // namespace veltor::VCFQualityCalculator
