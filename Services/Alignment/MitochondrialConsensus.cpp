#include "Services/Alignment/MitochondrialConsensus.h"

#include <QDir>

namespace veltor {
namespace MitochondrialConsensus {

QString vcfPath(const QString& outputFolder, const QString& sampleName)
{
    return QDir(outputFolder).filePath(sampleName + QStringLiteral("_chrM.vcf.gz"));
}

QString vcfIndexPath(const QString& vcfPath)
{
    return vcfPath + QStringLiteral(".tbi");
}

QString fastaPath(const QString& outputFolder, const QString& sampleName)
{
    return QDir(outputFolder).filePath(sampleName + QStringLiteral("_chrM.fasta"));
}

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x000B || u == 0x000C || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace

bool isUsableFaidxRegionOutput(const ProcessRunner::Result& result)
{
    if (result.exitCode != 0 || result.wasCancelled || result.terminatedBySignal || result.timedOut
        || result.outputTruncated)
        return false;
    const QString& text = result.stdoutText;
    bool sawHeader = false;
    qsizetype start = 0;
    const qsizetype length = text.size();
    while (start < length) {
        qsizetype end = start;
        while (end < length && !isLineBreak(text.at(end)))
            ++end;
        if (end > start) {
            const QStringView line = QStringView(text).mid(start, end - start);
            if (!sawHeader) {
                if (!line.startsWith(u'>'))
                    return false;
                sawHeader = true;
            } else if (!line.trimmed().isEmpty()) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

} // namespace MitochondrialConsensus
} // namespace veltor
