// Block-compressed files and BAM/BAI pairs as found on disk: the BGZF chain
// walk, the BAM header parser (on bytes and through files), the BAI structure
// check, the artifact validator, and the profile made from a BAM header's
// contigs. The first byte chooses the check.
#include "fuzz/FuzzTarget.h"

#include "Models/BAMFile.h"
#include "Models/BAMFileProfile.h"
#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"
#include "Services/Pipeline/ArtifactValidator.h"
#include "Services/Pipeline/BGZFValidator.h"
#include "Services/Pipeline/PipelineArtifact.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <zlib.h>

#include <cstdlib>

using namespace veltor;

namespace {

// `bytes` as a valid BGZF file: 64 KiB blocks, each with its "BC" subfield,
// then the end-of-file block. Lets the fuzzer reach what lies behind a
// well-formed compression layer.
QByteArray bgzfCompress(QByteArrayView bytes)
{
    QByteArray out;
    const auto block = [&out](QByteArrayView chunk) {
        z_stream stream{};
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            std::abort();
        QByteArray deflated(qsizetype(deflateBound(&stream, uLong(chunk.size()))) + 16, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        stream.avail_in = uInt(chunk.size());
        stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
        stream.avail_out = uInt(deflated.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
            std::abort();
        deflated.resize(qsizetype(stream.total_out));
        deflateEnd(&stream);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
        const auto le16 = [&out](unsigned value) {
            out.append(char(value & 0xFF));
            out.append(char((value >> 8) & 0xFF));
        };
        const auto le32 = [&](unsigned long value) {
            le16(unsigned(value & 0xFFFF));
            le16(unsigned((value >> 16) & 0xFFFF));
        };
        out.append("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0", 16);
        le16(unsigned(deflated.size() + 25));
        out.append(deflated);
        le32(crc);
        le32(static_cast<unsigned long>(chunk.size()));
    };
    for (qsizetype at = 0; at < bytes.size(); at += 65280)
        block(bytes.sliced(at, std::min<qsizetype>(65280, bytes.size() - at)));
    out.append("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0\x1b\0\x03\0\0\0\0\0\0\0\0\0", 28);
    return out;
}

void profile(const QString& text)
{
    // "name<TAB>length<TAB>mapped" per line, as the workspace fills a BAM's
    // contigs from its header and index statistics; a first line "cram" makes it
    // a CRAM.
    const QStringList lines = text.split(u'\n');
    BAMFile file(QUrl::fromLocalFile(QStringLiteral("/nonexistent/sample.bam")),
                 !lines.isEmpty() && lines.first() == QStringLiteral("cram"));
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 2)
            continue;
        BAMChromosomeStats stats;
        stats.name = fields[0];
        stats.length = fields[1].toLongLong();
        stats.mappedReads = fields.size() > 2 ? fields[2].toLongLong() : 0;
        file.chromosomeStats.append(stats);
        if (stats.name.contains(QStringLiteral("MT"), Qt::CaseInsensitive))
            file.mtName = stats.name;
    }
    file.sequenceCount = file.chromosomeStats.size();
    file.isIndexed = lines.size() % 2 == 0;
    file.useChrPrefix = text.contains(QStringLiteral("chr"));
    (void)file.chrMT();
    (void)file.chrY();
    const BAMFileProfile made = BAMFileProfile::make(file);
    for (const auto workflow : allCases<BAMFileProfile::Workflow>()) {
        const auto preflight = made.workflowPreflight(workflow);
        (void)preflight.actionDisabledReasonDE();
    }
}

} // namespace

VELTOR_FUZZ_TARGET(bgzf)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 6) {
    case 0: {
        const auto parsed = BGZFValidator::parseBAMHeader(bytes);
        if (const auto* complete = std::get_if<BGZFValidator::BAMHeaderComplete>(&parsed);
            complete && complete->referenceCount < 0)
            std::abort();
        for (qint64 offset = -1; offset < 12; ++offset) {
            (void)BGZFValidator::littleEndianInt32(bytes, offset);
            if (const auto value = BGZFValidator::nonNegativeInt32(bytes, offset); value && *value < 0)
                std::abort();
        }
        break;
    }
    case 1: {
        // The raw file: chain walk, header count, and as the BAM of a pair.
        const QString path = fuzz::writeScratch(QStringLiteral("raw.bam"), bytes);
        (void)BGZFValidator::isComplete(path);
        (void)BGZFValidator::bamHeaderReferenceCount(path, 1 << 20);
        (void)BGZFValidator::isValidBAMPair(path, path);
        break;
    }
    case 2: {
        // A well-formed BGZF file of the first part's bytes, and the second part as its index.
        const auto parts = fuzz::splitParts(bytes, 2);
        const QString bam = fuzz::writeScratch(QStringLiteral("pair.bam"), bgzfCompress(parts[0]));
        const QString bai =
            fuzz::writeScratch(QStringLiteral("pair.bam.bai"), parts.size() > 1 ? parts[1] : QByteArrayView());
        // The writer above makes only complete files (an empty one is the
        // end-of-file block alone, which is not).
        if (BGZFValidator::isComplete(bam) == parts[0].isEmpty())
            std::abort();
        const auto count = BGZFValidator::bamHeaderReferenceCount(bam, 1 << 20);
        const auto parsed = BGZFValidator::parseBAMHeader(parts[0]);
        const auto* complete = std::get_if<BGZFValidator::BAMHeaderComplete>(&parsed);
        if (count.has_value() != (complete != nullptr) || (count && *count != complete->referenceCount))
            std::abort(); // the file reader and the bytes parser agree
        (void)BGZFValidator::isValidBAMPair(bam, bai);
        break;
    }
    case 3: {
        // A BGZF file of the bytes with the last block cut or damaged.
        QByteArray file = bgzfCompress(bytes);
        if (!bytes.isEmpty()) {
            const qsizetype at = qsizetype(uchar(bytes[0])) * 7 % file.size();
            file[at] = char(file[at] ^ (bytes.size() > 1 ? bytes[1] | 1 : 1));
        }
        (void)BGZFValidator::isComplete(fuzz::writeScratch(QStringLiteral("damaged.bam"), file));
        break;
    }
    case 4: {
        const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray());
        try {
            const PipelineArtifact artifact = PipelineArtifact::fromJson(document.object());
            const ArtifactValidator validator([](const QString& path) {
                return ArtifactValidator::Metadata{path.size() % 3 != 0, quint64(path.size() % 2)};
            });
            (void)validator.validate(artifact, false);
            (void)validator.validate(artifact, true);
            (void)artifact.fileName();
        } catch (const Error& error) {
            (void)error.errorDescription();
        }
        break;
    }
    case 5: profile(QString::fromUtf8(bytes)); break;
    }
    return 0;
}
