#pragma once

#include <QDateTime>
#include <QString>

namespace veltor {

// Dates of the run exchange document and the artifact index: ISO 8601
// internet date-time in UTC with whole seconds and a trailing "Z".
namespace ExchangeDate {

// Fractions of a second are dropped. Throws JsonDecodeError naming `key` for
// an invalid date or one outside the years 0000-9999.
QString text(const QDateTime& date, const QString& key);

// Accepts "Z" or a numeric offset, whole seconds only; throws JsonDecodeError
// naming `key` for anything else.
QDateTime parse(const QString& text, const QString& key);

} // namespace ExchangeDate
} // namespace veltor
