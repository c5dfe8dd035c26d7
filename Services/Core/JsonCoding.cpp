#include "Services/Core/JsonCoding.h"

#include "Services/Core/Localization.h"

#include <cmath>

namespace veltor {

QString JsonDecodeError::errorDescription() const
{
    return l10n("error.jsonDecode", m_key, m_reason);
}

namespace json {
namespace {

const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

QJsonValue require(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw JsonDecodeError(key, QStringLiteral("missing"));
    return value;
}

[[noreturn]] void mistyped(const QString& key, const char* expected)
{
    throw JsonDecodeError(key, QStringLiteral("expected %1").arg(QLatin1StringView(expected)));
}

qint64 exactInteger(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble())
        mistyped(key, "an integer");
    // toInteger keeps 64-bit integers that JSON parsing stored exactly; a double
    // with a fraction is not an integer.
    const double d = value.toDouble();
    if (d != std::floor(d))
        mistyped(key, "an integer");
    // A whole number past 64 bits (1e300) is no integer either; converting it
    // would be undefined.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        mistyped(key, "an integer");
    return value.toInteger(qint64(d));
}

} // namespace

double toReferenceSeconds(const QDateTime& date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}

QString string(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = require(object, key);
    if (!value.isString())
        mistyped(key, "a string");
    return value.toString();
}

qint64 integer(const QJsonObject& object, const QString& key)
{
    return exactInteger(require(object, key), key);
}

double number(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = require(object, key);
    if (!value.isDouble())
        mistyped(key, "a number");
    return value.toDouble();
}

bool boolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = require(object, key);
    if (!value.isBool())
        mistyped(key, "a boolean");
    return value.toBool();
}

QJsonObject object(const QJsonObject& parent, const QString& key)
{
    const QJsonValue value = require(parent, key);
    if (!value.isObject())
        mistyped(key, "an object");
    return value.toObject();
}

QJsonArray array(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = require(object, key);
    if (!value.isArray())
        mistyped(key, "an array");
    return value.toArray();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        mistyped(key, "a string");
    return value.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return exactInteger(value, key);
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        mistyped(key, "a number");
    return value.toDouble();
}

std::optional<bool> optionalBoolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        mistyped(key, "a boolean");
    return value.toBool();
}

} // namespace json
} // namespace veltor
