#pragma once

#include <QString>
#include <QtGlobal>

namespace veltor {

// Statistics sampled from the reads of an alignment file (not its header), as
// kept with the loaded file. The sampler of the sample-QC area fills it.
struct BAMBodyStats {
    qint64 readsAnalyzed = 0;
    double meanReadLength = 0;
    double readLengthStdDev = 0;
    double meanInsertSize = 0; // paired reads only; 0 otherwise
    double insertSizeStdDev = 0;
    bool isPaired = false;
    QString sequencer; // as recognised from the read names; empty when unknown
    bool readNamesContainSpaces = false;

    bool operator==(const BAMBodyStats&) const = default;
};

} // namespace veltor
