#include "Services/Core/JsonCoding.h"

#include "Services/Core/Localization.h"

#include <QJsonDocument>
#include <QRegularExpression>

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
    // toInteger keeps 64-bit integers that JSON parsing stored exactly and
    // answers its fallback for a number that is no 64-bit integer (a fraction,
    // or one beyond the range, whose cast would be undefined). Two fallbacks
    // tell that apart from a number that equals one of them.
    const qint64 value0 = value.toInteger(0);
    if (value0 != value.toInteger(1)) {
        const double d = value.toDouble();
        mistyped(key, std::isfinite(d) && d == std::trunc(d) ? "an integer within the 64-bit range" : "an integer");
    }
    return value0;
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

QJsonObject parseObject(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodeError(QString(), parseError.errorString());
    if (!document.isObject())
        throw JsonDecodeError(QString(), QStringLiteral("expected an object"));
    return document.object();
}

QString internetDateTimeText(const QDateTime& date, const QString& key)
{
    const QDateTime utc = date.toUTC();
    if (!date.isValid() || utc.date().year() < 0 || utc.date().year() > 9999)
        throw JsonDecodeError(key, QStringLiteral("not a writable date"));
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime parseInternetDateTime(const QString& text, const QString& key)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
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
