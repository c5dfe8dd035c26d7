#include "Services/Analysis/SampleQC/FASTQLaneSiblings.h"

#include "Platform/FileQueries.h"

#include <QRegularExpression>

namespace veltor {

QStringList FASTQLaneSiblings::otherLanes(const QString& fastqPath)
{
    static const QRegularExpression laneTag(
        QStringLiteral(R"(_L([0-9]{3})(?=_(?:R?[12])(?:_[0-9]{3})?\.(?:fastq|fq)(?:\.gz)?$))"),
        QRegularExpression::CaseInsensitiveOption);
    const QString folder = FileQueries::parentPath(fastqPath);
    const QString name = FileQueries::lastComponent(fastqPath);
    if (!laneTag.isValid())
        return {};
    const QRegularExpressionMatch match = laneTag.match(name);
    if (!match.hasMatch())
        return {};
    const int ownLane = match.captured(1).toInt();
    QStringList siblings;
    for (int lane = 1; lane <= 8; ++lane) {
        if (lane == ownLane)
            continue;
        QString sibling = name;
        sibling.replace(match.capturedStart(1), 3, QStringLiteral("%1").arg(lane, 3, 10, QLatin1Char('0')));
        const QString path = FileQueries::appending(folder, sibling);
        if (FileQueries::exists(path))
            siblings.append(path);
    }
    return siblings;
}

} // namespace veltor
