#pragma once

#include "Services/Core/EnumCoding.h"

#include <QHashFunctions>
#include <QSet>
#include <QString>

namespace veltor {

// A kind of data that pipeline steps need and produce; the plausibility check
// reasons about these, not about files. "fastq" and "alignedReads" are what the
// user supplies and count as available before the first step.
enum class WorkflowStepDataKind {
    fastq,
    alignedReads,
    variantsVCF,
    hlaResult,
    hlaLAResult,
    pgxResult,
    kirResult,
    kildaResult,
    repeatResult,
    microarrayResult,
    mtResult,
    telomereResult,
    sfResult,
};

template <> struct EnumCases<WorkflowStepDataKind> {
    static constexpr std::array values{
        std::pair{WorkflowStepDataKind::fastq, std::string_view("fastq")},
        std::pair{WorkflowStepDataKind::alignedReads, std::string_view("alignedReads")},
        std::pair{WorkflowStepDataKind::variantsVCF, std::string_view("variantsVCF")},
        std::pair{WorkflowStepDataKind::hlaResult, std::string_view("hlaResult")},
        std::pair{WorkflowStepDataKind::hlaLAResult, std::string_view("hlaLAResult")},
        std::pair{WorkflowStepDataKind::pgxResult, std::string_view("pgxResult")},
        std::pair{WorkflowStepDataKind::kirResult, std::string_view("kirResult")},
        std::pair{WorkflowStepDataKind::kildaResult, std::string_view("kildaResult")},
        std::pair{WorkflowStepDataKind::repeatResult, std::string_view("repeatResult")},
        std::pair{WorkflowStepDataKind::microarrayResult, std::string_view("microarrayResult")},
        std::pair{WorkflowStepDataKind::mtResult, std::string_view("mtResult")},
        std::pair{WorkflowStepDataKind::telomereResult, std::string_view("telomereResult")},
        std::pair{WorkflowStepDataKind::sfResult, std::string_view("sfResult")},
    };
};

// Cases and raw values correspond one to one, so hashing the case hashes the raw value.
inline size_t qHash(WorkflowStepDataKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

using WorkflowStepDataKindSet = QSet<WorkflowStepDataKind>;

// The German name used in plausibility hints ("HLA*LA-Ergebnis").
QString displayDE(WorkflowStepDataKind kind);

} // namespace veltor
