#include "Models/SNPTemplate.h"

#include "Services/Core/JsonCoding.h"

#include <QJsonDocument>

namespace veltor {
namespace {

// Unicode line breaks: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Horizontal white space: tab and the space separators (blank, no-break space ...).
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

qsizetype SNPTemplate::rsidCount() const
{
    qsizetype count = 0;
    bool lineHasContent = false;
    for (const QChar c : rsids) {
        if (isLineBreak(c)) {
            count += lineHasContent ? 1 : 0;
            lineHasContent = false;
        } else if (!isHorizontalSpace(c)) {
            lineHasContent = true;
        }
    }
    return count + (lineHasContent ? 1 : 0);
}

QJsonObject SNPTemplate::toJson() const
{
    return {
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("rsids"), rsids},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("isBuiltIn"), isBuiltIn},
        {QStringLiteral("createdAt"), json::toReferenceSeconds(createdAt)},
    };
}

QByteArray SNPTemplate::toJsonData() const
{
    // QJsonObject keeps its keys sorted, so the document is written in key order.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

SNPTemplate SNPTemplate::fromJson(const QJsonObject& object)
{
    SNPTemplate record;
    const QString idText = json::string(object, QStringLiteral("id"));
    const auto id = json::uuidFromText(idText);
    if (!id)
        throw JsonDecodeError(QStringLiteral("id"), QStringLiteral("not a UUID"));
    record.id = *id;
    record.name = json::string(object, QStringLiteral("name"));
    record.rsids = json::string(object, QStringLiteral("rsids"));
    record.notes = json::optionalString(object, QStringLiteral("notes")).value_or(QString());
    record.icon = json::optionalString(object, QStringLiteral("icon")).value_or(QStringLiteral("bookmark"));
    record.isBuiltIn = json::optionalBoolean(object, QStringLiteral("isBuiltIn")).value_or(false);
    const auto created = json::optionalNumber(object, QStringLiteral("createdAt"));
    // Dates beyond a few thousand years are damage, not a creation time.
    constexpr double plausibleSeconds = 1e11;
    if (created && (*created > plausibleSeconds || *created < -plausibleSeconds))
        throw JsonDecodeError(QStringLiteral("createdAt"), QStringLiteral("out of range"));
    record.createdAt = created ? json::fromReferenceSeconds(*created) : QDateTime::currentDateTimeUtc();
    return record;
}

SNPTemplate SNPTemplate::fromJsonData(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(QString(), error.errorString());
    if (!document.isObject())
        throw JsonDecodeError(QString(), QStringLiteral("expected an object"));
    return fromJson(document.object());
}

size_t qHash(const SNPTemplate& record, size_t seed) noexcept
{
    return qHashMulti(seed, record.id, record.name, record.rsids, record.notes, record.icon, record.isBuiltIn,
                      record.createdAt.toMSecsSinceEpoch());
}

} // namespace veltor
