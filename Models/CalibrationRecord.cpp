#include "Models/CalibrationRecord.h"

#include <QLocale>

#include <cmath>

namespace veltor {
namespace {

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A whole field that is a finite number in the C locale's form ("742.3", "1e3").
std::optional<double> number(QStringView field)
{
    if (field.isEmpty() || field.front().isSpace() || field.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(field, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<CalibrationRecord> CalibrationRecord::fromLine(QStringView line)
{
    QStringView trimmed = line;
    while (!trimmed.isEmpty() && isBlankOrTab(trimmed.front()))
        trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && isBlankOrTab(trimmed.back()))
        trimmed.chop(1);
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return std::nullopt;

    const QList<QStringView> fields = line.split(u'\t');
    if (fields.size() < 6)
        return std::nullopt;
    const std::optional<double> duration = number(fields.at(3));
    if (!duration)
        return std::nullopt;

    CalibrationRecord record;
    record.timestamp = fields.at(0).toString();
    record.category = fields.at(1).toString();
    record.type = fields.at(2).toString();
    record.durationSeconds = *duration;
    if (fields.at(4) != u"-") {
        for (QStringView piece : fields.at(4).split(u',', Qt::SkipEmptyParts)) {
            // Split at the first "=" only, a value may itself hold "="; empty
            // parts count for nothing, so leading "=" signs are dropped.
            while (piece.startsWith(u'='))
                piece = piece.mid(1);
            const qsizetype equals = piece.indexOf(u'=');
            if (equals <= 0 || equals == piece.size() - 1)
                continue; // no key, or no value
            record.metrics.insert(piece.left(equals).toString(), piece.mid(equals + 1).toString());
        }
    }
    record.outcome = fields.at(5).toString();
    return record;
}

} // namespace veltor
