#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>

#include <optional>

namespace veltor {

// The sequencer families recognised from FASTQ read names.
enum class SequencerFamily { novaseq, nextseq, miseq, hiseq, mgiDNB, longRead, unknown };

template <> struct EnumCases<SequencerFamily> {
    static constexpr std::array values{
        std::pair{SequencerFamily::novaseq, std::string_view("novaseq")},
        std::pair{SequencerFamily::nextseq, std::string_view("nextseq")},
        std::pair{SequencerFamily::miseq, std::string_view("miseq")},
        std::pair{SequencerFamily::hiseq, std::string_view("hiseq")},
        std::pair{SequencerFamily::mgiDNB, std::string_view("mgiDNB")},
        std::pair{SequencerFamily::longRead, std::string_view("longRead")},
        std::pair{SequencerFamily::unknown, std::string_view("unknown")},
    };
};

// The sequencer recognised from a FASTQ read name and what duplicate marking
// needs to know of it.
struct SequencerInfo {
    SequencerFamily family = SequencerFamily::unknown;
    QString displayName;
    // Pixel distance for optical duplicate detection; 0 where it does not apply
    // (long reads, unknown sequencers).
    qint64 opticalDistance = 0;
    // How duplicate marking reads tile coordinates from read names.
    std::optional<QString> readCoordsPattern;
    // The order of the coordinates in that pattern.
    std::optional<QString> coordsOrder;

    bool operator==(const SequencerInfo&) const = default;
};

} // namespace veltor
