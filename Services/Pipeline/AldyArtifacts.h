#pragma once

#include <QString>

namespace veltor {

// The star-allele result of Aldy and the log of its run.
struct AldyArtifacts {
    QString resultFile{};
    QString logFile{};

    bool operator==(const AldyArtifacts&) const = default;
};

} // namespace veltor
