#include "Services/Alignment/AlignmentConversion.h"

#include "Platform/PosixError.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace veltor::AlignmentConversion {

Pair pair(Target target, const QString& folder, const QString& sampleName)
{
    if (sampleName.isEmpty() || sampleName == QStringLiteral(".") || sampleName == QStringLiteral("..")
        || sampleName.contains(u'/') || sampleName.contains(QChar(0)))
        throw PosixError(EINVAL, sampleName);
    const QString data =
        QDir(folder).filePath(sampleName + (target == Target::cram ? QStringLiteral(".cram") : QStringLiteral(".bam")));
    return {data, data + (target == Target::cram ? QStringLiteral(".crai") : QStringLiteral(".bai"))};
}

int threadCount(int limit)
{
    return std::max(limit, 1);
}

QStringList conversionCommand(Target target, const QString& samtools, int threads,
                              const std::optional<QString>& reference, const QString& output, const QString& source)
{
    const QString n = QString::number(threadCount(threads));
    if (target == Target::cram) {
        if (!reference || reference->isEmpty())
            throw PosixError(EINVAL, output);
        return {samtools,
                QStringLiteral("view"),
                QStringLiteral("-C"),
                QStringLiteral("-T"),
                *reference,
                QStringLiteral("-@"),
                n,
                QStringLiteral("-o"),
                output,
                source};
    }
    QStringList command{
        samtools, QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-@"), n, QStringLiteral("-o"), output};
    if (reference && !reference->isEmpty())
        command << QStringLiteral("-T") << *reference;
    command << source;
    return command;
}

std::optional<qint64> expectedOutputSize(Target target, std::optional<qint64> sourceSize)
{
    if (!sourceSize || *sourceSize < 1)
        return std::nullopt;
    const double expected = std::trunc(double(*sourceSize) * (target == Target::cram ? 0.6 : 1.7));
    // A size near the 64-bit limit stays representable.
    if (!(expected < double(std::numeric_limits<qint64>::max())))
        return std::numeric_limits<qint64>::max();
    return std::max<qint64>(qint64(expected), 0);
}

} // namespace veltor::AlignmentConversion
