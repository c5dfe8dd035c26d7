// The VCF text reader on plain and gzip/BGZF bytes. The first byte chooses the
// layer: plain text, the bytes as a gzip stream, or the text gzip-compressed in
// members by the target (so the fuzzer reaches the line splitting behind a
// valid compression layer); its low bits also choose a small line limit. The
// header check then reads the same bytes again, with a small header allowance
// when the limit is small.
#include "fuzz/FuzzTarget.h"

#include "Services/Core/Error.h"
#include "Services/Pipeline/VCFTextReader.h"
#include "Services/VariantCalling/VCFHeaderCheck.h"

#include <zlib.h>

#include <cstdlib>

using namespace veltor;

namespace {

// `text` as gzip members of at most `memberBytes` bytes each.
QByteArray gzipMembers(QByteArrayView text, qsizetype memberBytes)
{
    QByteArray out;
    qsizetype at = 0;
    do {
        const QByteArrayView part = text.sliced(at, std::min(memberBytes, text.size() - at));
        z_stream stream{};
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            std::abort();
        QByteArray member(qsizetype(deflateBound(&stream, uLong(part.size()))) + 32, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        stream.avail_in = uInt(part.size());
        stream.next_out = reinterpret_cast<Bytef*>(member.data());
        stream.avail_out = uInt(member.size());
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
            std::abort();
        member.resize(qsizetype(stream.total_out));
        deflateEnd(&stream);
        out += member;
        at += part.size();
    } while (at < text.size());
    return out;
}

void readAll(QByteArrayView bytes, bool compressed, qsizetype maximumLineBytes, QByteArrayView expected = {})
{
    VCFTextReader reader(bytes, QStringLiteral("fuzz.vcf.gz"), compressed, maximumLineBytes);
    QByteArray joined;
    try {
        while (const auto line = reader.nextLine()) {
            if (line->size() > maximumLineBytes || line->contains('\n'))
                std::abort();
            if (!expected.isNull()) {
                if (!joined.isEmpty() || reader.lineNumber() > 1)
                    joined += '\n';
                joined += *line;
            }
        }
        if (reader.nextLine())
            std::abort(); // the end stays the end
    } catch (const Error& error) {
        (void)error.errorDescription();
        return;
    }
    if (!expected.isNull()) {
        // Lines joined again give the text, less line ends' "\r", a final line
        // end and a byte order mark.
        QByteArray text = expected.toByteArray();
        if (text.startsWith("\xEF\xBB\xBF"))
            text.remove(0, 3);
        text.replace("\r\n", "\n");
        if (text.endsWith('\n'))
            text.chop(1);
        if (joined != text)
            std::abort();
    }
}

void checkHeader(QByteArrayView bytes, bool compressed, qsizetype maximumLineBytes)
{
    VCFTextReader reader(bytes, QStringLiteral("fuzz.vcf.gz"), compressed, maximumLineBytes);
    const auto issues = VCFHeaderCheck::check(reader, CancellationToken::none(), maximumLineBytes * 4);
    if (issues && issues->size() > 3)
        std::abort(); // at most the three items
}

void readAndCheck(QByteArrayView bytes, bool compressed, qsizetype maximumLineBytes, QByteArrayView expected = {})
{
    readAll(bytes, compressed, maximumLineBytes, expected);
    checkHeader(bytes, compressed, maximumLineBytes);
}

} // namespace

VELTOR_FUZZ_TARGET(vcf)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype limit = (data[0] & 0x04) ? 64 : VCFTextReader::defaultMaximumLineBytes;
    switch (data[0] % 4) {
    case 0: readAndCheck(bytes, false, limit); break;
    case 1: readAndCheck(bytes, true, limit); break;
    case 2: {
        const QByteArray members = gzipMembers(bytes, 1 + (data[0] >> 3) * 7);
        readAndCheck(members, true, limit, bytes);
        break;
    }
    case 3: {
        // Members with zero padding or a damaged tail.
        QByteArray members = gzipMembers(bytes, 100);
        members += (data[0] & 0x08) ? QByteArray(data[0] >> 4, '\0') : QByteArray(1, char(data[0]));
        readAndCheck(members, true, limit);
        break;
    }
    }
    return 0;
}
