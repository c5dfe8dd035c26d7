#include "Services/Exchange/ExchangeDate.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QString ExchangeDate::text(const QDateTime& date, const QString& key)
{
    return json::internetDateTimeText(date, key);
}

QDateTime ExchangeDate::parse(const QString& text, const QString& key)
{
    return json::parseInternetDateTime(text, key);
}

} // namespace veltor
