#pragma once

#include <QString>

namespace veltor {

// One reference assembly the workspace offers (the application state calls it
// AppState::RefVeltor). The preset store reads its name, as stored in the FASTQ
// alignment's selected reference, and its size.
struct RefVeltor {
    QString name{};
    qint64 sizeMB = 0;

    bool operator==(const RefVeltor&) const = default;
};

} // namespace veltor
