#pragma once

#include <QString>
#include <QtGlobal>

namespace veltor {

// One contig of a loaded alignment file: its name, its length in bases and the
// number of reads mapped to it (from the index statistics).
struct BAMChromosomeStats {
    QString name;
    qint64 length = 0;
    qint64 mappedReads = 0;

    // A contig is identified by its name; equality still compares all fields.
    const QString& id() const { return name; }

    bool operator==(const BAMChromosomeStats&) const = default;
};

} // namespace veltor
