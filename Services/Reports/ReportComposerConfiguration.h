#pragma once

#include "Services/Core/Localization.h"
#include "Services/Runtime/VeltorLanguagePreference.h"

#include <optional>

namespace veltor {

class DefaultsStore;

// The settings of one report generation. For now only its language; the
// report composer's further settings come with report generation.
struct ReportComposerConfiguration {
    // The report's language; none means the report language preference.
    std::optional<VeltorLanguagePreference> reportLanguage;

    // Pins the language of one generation: reportLanguage, or the report
    // preference when none is set (VeltorLanguagePreference::reportPreference,
    // which inside a pinned generation is already the pinned one), resolved to
    // de or en against the system language now and written back into
    // reportLanguage. Returns the language to run the generation under:
    //
    //   VeltorLanguagePreference::ReportLanguageOverride::Scope scope(configuration.pinReportLanguage());
    Language pinReportLanguage();
    Language pinReportLanguage(const DefaultsStore& defaults);
};

} // namespace veltor
