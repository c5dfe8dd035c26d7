#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// The main window's sections. The raw value is the section's fixed German name,
// written into runtime events and the calibration log; label() is the
// localised display name.
enum class AppSection {
    start,
    settings,
    fastq,
    analyze,
    snpSearch,
    reports,
    artifacts,
    knowledgeBase,
    tools,
    references,
    validation,
    logs,
    help,
    appSettings,
};

template <> struct EnumCases<AppSection> {
    static constexpr std::array values{
        std::pair{AppSection::start, std::string_view("Start")},
        std::pair{AppSection::settings, std::string_view("Datenverwaltung")},
        std::pair{AppSection::fastq, std::string_view("Konvertierung")},
        std::pair{AppSection::analyze, std::string_view("Analyse")},
        std::pair{AppSection::snpSearch, std::string_view("SNP Suche")},
        std::pair{AppSection::reports, std::string_view("Berichte")},
        std::pair{AppSection::artifacts, std::string_view("Artefakte")},
        std::pair{AppSection::knowledgeBase, std::string_view("KnowledgeBase")},
        std::pair{AppSection::tools, std::string_view("Tools")},
        std::pair{AppSection::references, std::string_view("Referenzen")},
        std::pair{AppSection::validation, std::string_view("Test")},
        std::pair{AppSection::logs, std::string_view("Protokoll")},
        std::pair{AppSection::help, std::string_view("Hilfe")},
        std::pair{AppSection::appSettings, std::string_view("Einstellungen")},
    };
};

} // namespace veltor
