#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// The input files the application can reopen at launch: the loaded alignment
// file, the two FASTQ read files and the raw SNP genotype file of the SNP search.
enum class RestorableInputRole { bam, fastqR1, fastqR2, snp };

template <> struct EnumCases<RestorableInputRole> {
    static constexpr std::array values{
        std::pair{RestorableInputRole::bam, std::string_view("bam")},
        std::pair{RestorableInputRole::fastqR1, std::string_view("fastqR1")},
        std::pair{RestorableInputRole::fastqR2, std::string_view("fastqR2")},
        std::pair{RestorableInputRole::snp, std::string_view("snp")},
    };
};

} // namespace veltor
