#include "App/Models/AppSection.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString label(AppSection section)
{
    switch (section) {
    case AppSection::start: return l10n("nav.start");
    case AppSection::settings: return l10n("nav.settings");
    case AppSection::fastq: return l10n("nav.fastq");
    case AppSection::analyze: return l10n("nav.analyze");
    case AppSection::snpSearch: return l10n("nav.snpSearch");
    case AppSection::reports: return l10n("nav.reports");
    case AppSection::artifacts: return l10n("nav.artifacts");
    case AppSection::knowledgeBase: return l10n("nav.knowledgeBase");
    case AppSection::tools: return l10n("nav.tools");
    case AppSection::references: return l10n("nav.references");
    case AppSection::validation: return l10n("nav.validation");
    case AppSection::logs: return l10n("nav.logs");
    case AppSection::help: return l10n("nav.help");
    case AppSection::appSettings: return l10n("nav.appSettings");
    }
    return {};
}

} // namespace veltor
