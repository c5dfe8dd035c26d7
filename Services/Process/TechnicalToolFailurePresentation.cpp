#include "Services/Process/TechnicalToolFailurePresentation.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString TechnicalToolFailurePresentation::failureMessage(const QString& tool, const ProcessRunner::Result& result)
{
    const bool hasOutput = !result.combined().trimmed().isEmpty();
    return l10n(hasOutput ? QStringLiteral("processRunner.toolFailed.checkInputs")
                          : QStringLiteral("processRunner.toolFailed.seeLog"),
                tool);
}

QString TechnicalToolFailurePresentation::launchFailureMessage(const QString& tool, const std::exception&)
{
    return l10n(QStringLiteral("processRunner.toolLaunchFailed"), tool);
}

} // namespace veltor
