#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace veltor {

// The coverage summary of one mosdepth run ("<prefix>.mosdepth.summary.txt"):
// one row per contig and the total, and with a region file the same per region.
struct MosdepthSummary {
    // One line of the summary: the columns chrom, length, bases, mean, min, max.
    // JSON keys chrom, length, totalBases, meanCoverage, minCoverage, maxCoverage.
    struct Row {
        QString name;
        qint64 length = 0;
        qint64 bases = 0; // the sum of the depths over the sequence
        double mean = 0;
        qint64 min = 0;
        qint64 max = 0;

        bool operator==(const Row&) const = default;
        QJsonObject toJson() const;
        static Row fromJson(const QJsonObject& object); // throws JsonDecodeError
    };

    QList<Row> contigs; // in the order of the file; JSON "perChromosome"
    std::optional<Row> total;
    QList<Row> regions; // the "<contig>_region" rows; JSON "perRegion"
    std::optional<Row> totalRegion;

    bool operator==(const MosdepthSummary&) const = default;

    // Parses the table: the header line "chrom\tlength\tbases\tmean\tmin\tmax",
    // then rows of at least six tab-separated fields: a non-empty UTF-8 name,
    // length, bases, min and max as whole numbers (digits only, within 64 bits),
    // the mean as a non-negative finite decimal, max not below min. "total" and
    // "total_region" may occur once each. A final line break is optional; a
    // carriage return before it is not accepted. None for anything else.
    static std::optional<MosdepthSummary> parse(QByteArrayView text);
    // parse() over the regular file at `path`, read bounded (at most 64 MiB,
    // far above any genome's table); none when it cannot be read.
    static std::optional<MosdepthSummary> parseFile(const QString& path);

    // The JSON stores absent rows as absent keys. fromJson throws JsonDecodeError.
    QJsonObject toJson() const;
    static MosdepthSummary fromJson(const QJsonObject& object);
};

} // namespace veltor
