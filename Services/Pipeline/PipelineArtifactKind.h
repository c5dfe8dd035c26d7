#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// The kind of one expected, input or output file of a pipeline step.
enum class PipelineArtifactKind {
    bam,
    bamIndex,
    cram,
    cramIndex,
    vcfGZ,
    vcfIndex,
    fastqGZ,
    htmlReport,
    jsonReport,
    tsv,
    textReport,
    unknown,
};

template <> struct EnumCases<PipelineArtifactKind> {
    static constexpr std::array values{
        std::pair{PipelineArtifactKind::bam, std::string_view("bam")},
        std::pair{PipelineArtifactKind::bamIndex, std::string_view("bamIndex")},
        std::pair{PipelineArtifactKind::cram, std::string_view("cram")},
        std::pair{PipelineArtifactKind::cramIndex, std::string_view("cramIndex")},
        std::pair{PipelineArtifactKind::vcfGZ, std::string_view("vcfGZ")},
        std::pair{PipelineArtifactKind::vcfIndex, std::string_view("vcfIndex")},
        std::pair{PipelineArtifactKind::fastqGZ, std::string_view("fastqGZ")},
        std::pair{PipelineArtifactKind::htmlReport, std::string_view("htmlReport")},
        std::pair{PipelineArtifactKind::jsonReport, std::string_view("jsonReport")},
        std::pair{PipelineArtifactKind::tsv, std::string_view("tsv")},
        std::pair{PipelineArtifactKind::textReport, std::string_view("textReport")},
        std::pair{PipelineArtifactKind::unknown, std::string_view("unknown")},
    };
};

} // namespace veltor
