#include "Services/Alignment/AlignmentReferenceResolution.h"

#include <QFileInfo>

#include <cmath>

namespace veltor::AlignmentReferenceResolution {

const QStringList& libraryFileNames()
{
    static const QStringList names{
        QStringLiteral("hg38.fa"),      QStringLiteral("hs38.fa"),    QStringLiteral("hs38d1.fa"),
        QStringLiteral("hg19.fa"),      QStringLiteral("hs37d5.fa"),  QStringLiteral("GRCh38.fa"),
        QStringLiteral("GRCh37.fa"),    QStringLiteral("hg38.fa.gz"), QStringLiteral("hs38.fa.gz"),
        QStringLiteral("hs38d1.fa.gz"), QStringLiteral("hg19.fa.gz"), QStringLiteral("hs37d5.fa.gz"),
    };
    return names;
}

std::optional<QString> canonicalStem(const QString& chosen)
{
    // hs38d1 before hs38: the longer name contains the shorter one.
    if (chosen.contains(QLatin1String("hs38d1")))
        return QStringLiteral("hs38d1");
    if (chosen.contains(QLatin1String("hs38")))
        return QStringLiteral("hs38");
    if (chosen.contains(QLatin1String("hs37d5")))
        return QStringLiteral("hs37d5");
    if (chosen.contains(QLatin1String("hg38")) || chosen.contains(QLatin1String("GRCh38")))
        return QStringLiteral("hg38");
    if (chosen.contains(QLatin1String("hg19")) || chosen.contains(QLatin1String("GRCh37")))
        return QStringLiteral("hg19");
    return std::nullopt;
}

QStringList candidateFileNames(const QString& stem)
{
    return {stem + QStringLiteral(".fa"), stem + QStringLiteral(".fa.gz")};
}

QString readGroup(const QString& base)
{
    return QStringLiteral("@RG\\tID:") + base + QStringLiteral("\\tSM:") + base + QStringLiteral("\\tPL:ILLUMINA\\tLB:")
        + base + QStringLiteral("\\tPU:") + base;
}

double estimatedReads(quint64 r1Bytes, const QString& r1Path, bool paired)
{
    const double factor = QFileInfo(r1Path).suffix() == QLatin1String("gz") ? 4.0 : 1.0;
    const double reads = static_cast<double>(r1Bytes) * factor / 350.0;
    return paired ? reads * 2.0 : reads;
}

double estimatedBatches(double totalReads, qint64 readsPerBatch)
{
    const double quotient = totalReads / static_cast<double>(readsPerBatch);
    if (std::isnan(quotient))
        return 1.0;
    return std::max(quotient, 1.0);
}

} // namespace veltor::AlignmentReferenceResolution
