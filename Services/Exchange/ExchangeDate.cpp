#include "Services/Exchange/ExchangeDate.h"

#include "Services/Core/JsonCoding.h"

#include <QRegularExpression>

namespace veltor {

QString ExchangeDate::text(const QDateTime& date, const QString& key)
{
    const QDateTime utc = date.toUTC();
    if (!date.isValid() || utc.date().year() < 0 || utc.date().year() > 9999)
        throw JsonDecodeError(key, QStringLiteral("not a writable date"));
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime ExchangeDate::parse(const QString& text, const QString& key)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        throw JsonDecodeError(key, QStringLiteral("not an internet date-time with whole seconds"));
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate day(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!day.isValid() || !time.isValid())
        throw JsonDecodeError(key, QStringLiteral("not a valid date"));
    int offsetSeconds = 0;
    if (!match.capturedView(8).isEmpty()) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            throw JsonDecodeError(key, QStringLiteral("not a valid time zone offset"));
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(8) == u"-" ? -1 : 1);
    }
    return QDateTime(day, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace veltor
