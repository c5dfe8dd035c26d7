#pragma once

#include <QString>

namespace veltor {

// The outputs of the FASTQ alignment of one sample.
struct AlignmentArtifacts {
    QString outputDirectory{};
    QString base{}; // the sample base name that prefixes every output
    QString markdupBAM{};
    QString markdupReport{};

    bool operator==(const AlignmentArtifacts&) const = default;
};

} // namespace veltor
