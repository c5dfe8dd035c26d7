#include "Services/Alignment/AlignmentRunSummary.h"

#include <QFileInfo>

namespace veltor::AlignmentRunSummary {

QString sequencerText(const SequencerInfo& sequencer)
{
    if (sequencer.family == SequencerFamily::longRead)
        return sequencer.displayName + QStringLiteral(" (markdup übersprungen)");
    if (sequencer.opticalDistance != 0) {
        QStringList items{QStringLiteral("-d ") + QString::number(sequencer.opticalDistance)};
        if (sequencer.readCoordsPattern)
            items.append(QStringLiteral("read-coords"));
        return sequencer.displayName + QStringLiteral(" (") + items.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    return sequencer.displayName + QStringLiteral(" (markdup ohne -d)");
}

QString libraryComplexity(qint64 size)
{
    if (size >= 1'000'000'000)
        return QString::asprintf("%.2f Mrd", static_cast<double>(size) / 1e9);
    if (size >= 1'000'000)
        return QString::asprintf("%.1f Mio", static_cast<double>(size) / 1e6);
    return QString::number(size);
}

QList<QPair<QString, QString>> rows(const Inputs& in)
{
    const bool minimap2 = in.prefs.pipelineAligner == QLatin1String("minimap2");
    QList<QPair<QString, QString>> rows;
    rows.append({QStringLiteral("R1"), QFileInfo(in.r1).fileName()});
    if (in.r2)
        rows.append({QStringLiteral("R2"), QFileInfo(*in.r2).fileName()});
    rows.append({QStringLiteral("Referenzgenom"), QFileInfo(in.reference).fileName()});
    rows.append({QStringLiteral("Aligner"), minimap2 ? QStringLiteral("minimap2") : QStringLiteral("bwa mem")});
    rows.append({QStringLiteral("Split-Reads"),
                 in.prefs.bwaMarkSecondary ? QStringLiteral("Secondary (-M)") : QStringLiteral("Supplementary")});
    rows.append({QStringLiteral("Qualitäts-Trimming"),
                 in.prefs.fastqTrimEnabled ? QStringLiteral("fastp (an)") : QStringLiteral("aus")});
    rows.append({QStringLiteral("Sorter"), in.prefs.pipelineSorter});
    rows.append({QStringLiteral("Markdup"), in.prefs.pipelineMarkdup});
    rows.append({QStringLiteral("Sequenzer"), sequencerText(in.sequencer)});
    rows.append({QStringLiteral("Threads"), QString::number(in.safeThreads)});
    rows.append({QStringLiteral("Sort-RAM"), QString::number(in.sortMemMB) + QStringLiteral(" MB")});
    rows.append({QStringLiteral("File-Descriptors"), QStringLiteral("ulimit -n 8192")});
    rows.append({QStringLiteral("Ausgabe-BAM"), QFileInfo(in.outBAM).fileName()});
    if (in.markdup) {
        rows.append({QStringLiteral("Duplikate"), in.markdup->summaryValue()});
        if (in.markdup->estimatedLibrarySize && *in.markdup->estimatedLibrarySize > 0)
            rows.append({QStringLiteral("Library-Komplexität"), libraryComplexity(*in.markdup->estimatedLibrarySize)});
    }
    return rows;
}

} // namespace veltor::AlignmentRunSummary
