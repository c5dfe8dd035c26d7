#include "Services/Pipeline/VerifyBamID2SelfSMResult.h"

#include <cmath>

namespace veltor {

VerifyBamID2SelfSMResult::ContaminationLevel VerifyBamID2SelfSMResult::level() const
{
    if (!freeMix || !std::isfinite(*freeMix) || *freeMix < 0 || *freeMix > 1 || (snpCount && *snpCount < 0)
        || (readCount && *readCount < 0) || (averageDepth && (!std::isfinite(*averageDepth) || *averageDepth < 0)))
        return ContaminationLevel::notAssessable;
    if (*freeMix >= 0.03)
        return ContaminationLevel::high;
    if (*freeMix >= 0.01)
        return ContaminationLevel::elevated;
    return ContaminationLevel::normal;
}

std::optional<double> VerifyBamID2SelfSMResult::contaminationPercent() const
{
    if (level() == ContaminationLevel::notAssessable)
        return std::nullopt;
    return *freeMix * 100;
}

std::optional<QString> VerifyBamID2SelfSMResult::reportWarningDE() const
{
    const auto percent = contaminationPercent();
    if (!percent)
        return QStringLiteral("VerifyBamID2 konnte keine FREEMIX-Kontaminationsschätzung ausgeben; eine "
                              "Kontaminationsaussage entfällt.");
    const QString shown = QString::asprintf("%.2f %%", *percent).replace(u'.', u',');
    switch (level()) {
    case ContaminationLevel::elevated:
        return QStringLiteral("VerifyBamID2 zeigt eine erhöhte FREEMIX-Schätzung (") + shown
            + QStringLiteral("). Genotypische Berichtsaussagen sollten mit Coverage, Mappingqualität und "
                             "Labor-/Probenkontext gegengeprüft werden.");
    case ContaminationLevel::high:
        return QStringLiteral("VerifyBamID2 zeigt eine hohe FREEMIX-Schätzung (") + shown
            + QStringLiteral("). Die Probe kann kontaminiert oder vermischt sein; reportierte "
                             "Varianten/HLA-/PGx-/Risikosignale sind nur mit zusätzlicher Qualitätsprüfung "
                             "belastbar.");
    case ContaminationLevel::normal:
    case ContaminationLevel::notAssessable: break;
    }
    return std::nullopt;
}

} // namespace veltor
