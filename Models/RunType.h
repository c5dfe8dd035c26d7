#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>

namespace veltor {

// What kind of run a run-history record describes. The raw values are German
// texts and are what the history file stores.
enum class RunType {
    alignment,
    dataExport,
    microarray,
    clinicalPipeline,
    haplogroup,
    lpa,
    hlaTyping,
    reportGeneration,
    other,
};

template <> struct EnumCases<RunType> {
    static constexpr std::array values{
        std::pair{RunType::alignment, std::string_view("Alignment")},
        std::pair{RunType::dataExport, std::string_view("Analyse/Export")},
        std::pair{RunType::microarray, std::string_view("Microarray")},
        std::pair{RunType::clinicalPipeline, std::string_view("Klin. Pipeline")},
        std::pair{RunType::haplogroup, std::string_view("Haplogruppe")},
        std::pair{RunType::lpa, std::string_view("LPA-Analyse")},
        std::pair{RunType::hlaTyping, std::string_view("HLA-Typisierung")},
        std::pair{RunType::reportGeneration, std::string_view("Bericht")},
        std::pair{RunType::other, std::string_view("Sonstige")},
    };
};

// A symbol name of the platform symbol catalogue for the logs screen.
QString icon(RunType type);
// The run type's name in the interface language ("run.type.<case>").
QString localizedName(RunType type);

} // namespace veltor
