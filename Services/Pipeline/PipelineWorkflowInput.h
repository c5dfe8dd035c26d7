#pragma once

#include "Services/Core/EnumCoding.h"

#include <QHashFunctions>
#include <QSet>

namespace veltor {

// A kind of input file a workflow asks the user for. The order is the order in
// which the readiness check lists them.
enum class PipelineWorkflowInput {
    fastq,       // a paired FASTQ input
    bam,         // an aligned-reads file (BAM or CRAM)
    fastqOrBam,  // either of the two
    bamToCRAM,   // a BAM (not CRAM) to convert to CRAM
    cramToBAM,   // a CRAM to convert to BAM
    liftoverVCF, // the VCF chosen for liftover
};

template <> struct EnumCases<PipelineWorkflowInput> {
    static constexpr std::array values{
        std::pair{PipelineWorkflowInput::fastq, std::string_view("fastq")},
        std::pair{PipelineWorkflowInput::bam, std::string_view("bam")},
        std::pair{PipelineWorkflowInput::fastqOrBam, std::string_view("fastqOrBam")},
        std::pair{PipelineWorkflowInput::bamToCRAM, std::string_view("bamToCRAM")},
        std::pair{PipelineWorkflowInput::cramToBAM, std::string_view("cramToBAM")},
        std::pair{PipelineWorkflowInput::liftoverVCF, std::string_view("liftoverVCF")},
    };
};

inline size_t qHash(PipelineWorkflowInput input, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(input), seed);
}

using PipelineWorkflowInputSet = QSet<PipelineWorkflowInput>;

} // namespace veltor
