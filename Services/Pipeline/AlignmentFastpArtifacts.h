#pragma once

#include <QString>

#include <optional>

namespace veltor {

// The trimmed reads (in the working folder) and the fastp reports (in the
// output folder) of one sample.
struct AlignmentFastpArtifacts {
    QString trimmedR1{};
    std::optional<QString> trimmedR2{}; // absent for single-end input
    QString htmlReport{};
    QString jsonReport{};

    bool operator==(const AlignmentFastpArtifacts&) const = default;
};

} // namespace veltor
