#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace veltor {

// The coverage summary of one mosdepth run ("<prefix>.mosdepth.summary.txt"):
// one row per contig and the total, and with a region file the same per region.
struct MosdepthSummary {
    // One line of the summary: the columns chrom, length, bases, mean, min, max.
    struct Row {
        QString name;
        qint64 length = 0;
        qint64 bases = 0;
        double mean = 0;
        double min = 0;
        double max = 0;

        bool operator==(const Row&) const = default;
    };

    QList<Row> contigs; // in the order of the file
    std::optional<Row> total;
    QList<Row> regions; // the "<contig>_region" rows
    std::optional<Row> totalRegion;

    bool operator==(const MosdepthSummary&) const = default;
};

} // namespace veltor
