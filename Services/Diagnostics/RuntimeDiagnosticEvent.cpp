#include "Services/Diagnostics/RuntimeDiagnosticEvent.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace veltor {

QByteArray RuntimeDiagnosticEvent::jsonLine() const
{
    QJsonObject fieldObject;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        fieldObject.insert(it.key(), it.value());
    QJsonObject object{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("sessionID"), sessionID},
        {QStringLiteral("sequence"), static_cast<qint64>(sequence)},
        {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("monotonicElapsedMilliseconds"), static_cast<qint64>(monotonicElapsedMilliseconds)},
        {QStringLiteral("event"), event},
        {QStringLiteral("fields"), fieldObject},
    };
    if (context)
        object.insert(QStringLiteral("context"), context->toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace veltor
