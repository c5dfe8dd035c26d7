#include "Services/VariantCalling/VCFHeaderCheck.h"

#include "Services/Pipeline/VCFTextReader.h"

#include <QFileInfo>

namespace veltor {
namespace {

bool startsWithNoCase(const QByteArray& line, QByteArrayView prefix)
{
    return line.size() >= prefix.size() && qstrnicmp(line.constData(), prefix.data(), prefix.size()) == 0;
}

bool anyLineStartsWith(const QList<QByteArray>& lines, QByteArrayView prefix)
{
    for (const QByteArray& line : lines) {
        if (startsWithNoCase(line, prefix))
            return true;
    }
    return false;
}

} // namespace

QStringList VCFHeaderCheck::issues(const QList<QByteArray>& headerLines)
{
    QStringList found;
    if (!anyLineStartsWith(headerLines, "##fileformat=vcf"))
        found << QStringLiteral("##fileformat-Zeile fehlt");
    if (!anyLineStartsWith(headerLines, "#chrom"))
        found << QStringLiteral("#CHROM-Spaltenkopf fehlt");
    if (!anyLineStartsWith(headerLines, "##reference"))
        found << QStringLiteral("##reference fehlt (Provenienz)");
    return found;
}

std::optional<QStringList> VCFHeaderCheck::check(VCFTextReader& reader, const CancellationToken& token,
                                                 qsizetype headerBytesLimit)
{
    QList<QByteArray> header;
    qsizetype headerBytes = 0;
    try {
        while (const auto line = reader.nextLine()) {
            if (token.isCancelled())
                return std::nullopt;
            if (!line->startsWith('#'))
                break; // the first record ends the header
            headerBytes += line->size() + 1;
            if (headerBytes > headerBytesLimit)
                return std::nullopt;
            header.append(line->toByteArray());
        }
    } catch (...) {
        // A header that cannot be read is not judged.
        return std::nullopt;
    }
    if (header.isEmpty())
        return std::nullopt;
    return issues(header);
}

std::optional<QStringList> VCFHeaderCheck::check(const QString& path, const CancellationToken& token,
                                                 qsizetype headerBytesLimit)
{
    if (token.isCancelled())
        return std::nullopt;
    try {
        // No header line may be longer than the whole header allowance.
        VCFTextReader reader(path, std::max<qsizetype>(1, headerBytesLimit));
        return check(reader, token, headerBytesLimit);
    } catch (...) {
        return std::nullopt;
    }
}

QString VCFHeaderCheck::warningLine(const QString& path, const QString& issue)
{
    return QStringLiteral("[Warnung] VCF-Header unvollstaendig · ") + QFileInfo(path).fileName()
           + QStringLiteral(": ") + issue;
}

} // namespace veltor
