#include "Services/Diagnostics/DiagnosticCorrelation.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QJsonObject DiagnosticCorrelation::toJson() const
{
    QJsonObject object{{QStringLiteral("runID"), runID}};
    if (stepID)
        object.insert(QStringLiteral("stepID"), *stepID);
    if (attemptID)
        object.insert(QStringLiteral("attemptID"), *attemptID);
    return object;
}

DiagnosticCorrelation DiagnosticCorrelation::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("runID")), json::optionalString(object, QStringLiteral("stepID")),
            json::optionalString(object, QStringLiteral("attemptID"))};
}

} // namespace veltor
