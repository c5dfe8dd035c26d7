#include "Services/Analysis/SampleQC/SequencerDetector.h"

#include "Platform/FileQueries.h"

#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace veltor::SequencerDetector {
namespace {

constexpr int maxHeaderBytes = 4096;

SequencerInfo info(SequencerFamily family, const char* name, qint64 opticalDistance)
{
    SequencerInfo result;
    result.family = family;
    result.displayName = QString::fromUtf8(name);
    result.opticalDistance = opticalDistance;
    return result;
}

// gzip reads plain files transparently, so one reader serves both.
QByteArray firstLine(const QString& path)
{
    const int fd = FileQueries::openRegularFile(path);
    if (fd < 0)
        return {};
    // The descriptor was opened non-blocking only to refuse FIFOs safely.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    gzFile file = ::gzdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return {};
    }
    QByteArray buffer(maxHeaderBytes, '\0');
    const char* line = ::gzgets(file, buffer.data(), maxHeaderBytes);
    ::gzclose(file);
    if (!line)
        return {};
    buffer.truncate(static_cast<qsizetype>(qstrnlen(buffer.constData(), maxHeaderBytes)));
    return buffer.trimmed();
}

} // namespace

SequencerInfo fromReadName(const QByteArray& line)
{
    const QString name = QString::fromUtf8(line.startsWith('@') ? line.mid(1) : line).section(u' ', 0, 0);
    const QString comment = QString::fromUtf8(line);
    if (comment.contains(QStringLiteral("runid=")) || comment.contains(QStringLiteral("/ccs"))
        || QRegularExpression(QStringLiteral("^m\\d+[Ue]?_\\d+_\\d+/")).match(name).hasMatch()
        || QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
               .match(name)
               .hasMatch())
        return info(SequencerFamily::longRead, "Long-Read (ONT/PacBio)", 0);
    // MGI/DNBSEQ: flow cell, lane, column and row in one token ("V300012345L1C001R0010000001/1").
    if (QRegularExpression(QStringLiteral("^[A-Z]{1,2}\\d{6,}L\\dC\\d{3}R\\d{3}")).match(name).hasMatch())
        return info(SequencerFamily::mgiDNB, "MGI/DNBSEQ", 0);
    // Illumina: instrument:run:flowcell:lane:tile:x:y; the instrument prefix names the series.
    const QStringList fields = name.split(u':');
    if (fields.size() >= 7) {
        const QString instrument = fields.first();
        if (instrument.startsWith(u'A') || instrument.startsWith(QStringLiteral("LH")))
            return info(SequencerFamily::novaseq, "Illumina NovaSeq", 2500);
        if (instrument.startsWith(QStringLiteral("NB")) || instrument.startsWith(QStringLiteral("NS"))
            || instrument.startsWith(QStringLiteral("VH")))
            return info(SequencerFamily::nextseq, "Illumina NextSeq", 100);
        if (instrument.startsWith(u'M'))
            return info(SequencerFamily::miseq, "Illumina MiSeq", 100);
        if (instrument.startsWith(u'D') || instrument.startsWith(u'E') || instrument.startsWith(u'J')
            || instrument.startsWith(u'K') || instrument.startsWith(QStringLiteral("ST")))
            return info(SequencerFamily::hiseq, "Illumina HiSeq", 100);
    }
    return info(SequencerFamily::unknown, "Unbekannt", 0);
}

SequencerInfo detect(const QString& fastq)
{
    return fromReadName(firstLine(fastq));
}

std::optional<QString> minimap2Preset(const SequencerInfo& sequencer, bool pairedReads)
{
    switch (sequencer.family) {
    case SequencerFamily::longRead: return std::nullopt;
    case SequencerFamily::unknown: return pairedReads ? std::optional<QString>(QStringLiteral("sr")) : std::nullopt;
    default: return QStringLiteral("sr");
    }
}

} // namespace veltor::SequencerDetector
