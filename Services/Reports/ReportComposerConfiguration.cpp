#include "Services/Reports/ReportComposerConfiguration.h"

#include "Services/Runtime/VeltorRuntime.h"

namespace veltor {

Language ReportComposerConfiguration::pinReportLanguage()
{
    return pinReportLanguage(VeltorRuntime::defaults());
}

Language ReportComposerConfiguration::pinReportLanguage(const DefaultsStore& defaults)
{
    const VeltorLanguagePreference chosen =
        reportLanguage.value_or(VeltorLanguagePreference::reportPreference(defaults));
    const VeltorLanguagePreference pinned = chosen.pinnedForReport();
    reportLanguage = pinned;
    return pinned == VeltorLanguagePreference::de ? Language::german : Language::english;
}

} // namespace veltor
