#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// Which way a VCF is lifted between the two human assemblies.
enum class LiftoverDirection { hg38ToHg19, hg19ToHg38 };

template <> struct EnumCases<LiftoverDirection> {
    static constexpr std::array values{
        std::pair{LiftoverDirection::hg38ToHg19, std::string_view("hg38ToHg19")},
        std::pair{LiftoverDirection::hg19ToHg38, std::string_view("hg19ToHg38")},
    };
};

} // namespace veltor
