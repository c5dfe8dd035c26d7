#pragma once

#include "Models/VeltorBuild.h"

#include <QString>

#include <optional>

namespace veltor {

// One reference assembly the workspace offers (the application state calls it
// AppState::RefVeltor): a built-in download or a FASTA the user added. The
// preset store reads its name, as stored in the FASTQ alignment's selected
// reference, and its size.
struct RefVeltor {
    QString name{};
    qint64 sizeMB = 0;
    VeltorBuild build = VeltorBuild::unknown;
    QString url{}; // the download location, or "file://" and the library file name
    QString description{};
    std::optional<QString> localFilename{}; // the file name in the reference library

    bool operator==(const RefVeltor&) const = default;
};

} // namespace veltor
