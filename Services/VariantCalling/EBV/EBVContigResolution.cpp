#include "Services/VariantCalling/EBV/EBVContigResolution.h"

#include "Platform/FileQueries.h"
#include "Services/Core/Error.h"

#include <QStringDecoder>

namespace veltor::EBVContigResolution {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString warningLine(const QString& detail)
{
    return QString::fromUtf16(warningPrefix) + detail;
}

} // namespace

QStringList defaultCandidates()
{
    return {QStringLiteral("NC_007605.1"), QStringLiteral("chrEBV"), QStringLiteral("EBV")};
}

QSet<QString> firstColumnNames(QStringView text)
{
    QSet<QString> names;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        if (end > start) {
            const QStringView line = text.mid(start, end - start);
            const qsizetype tab = line.indexOf(u'\t');
            names.insert((tab < 0 ? line : line.first(tab)).toString());
        }
    };
    for (qsizetype at = 0; at < text.size(); ++at)
        if (isLineBreak(text[at])) {
            take(at);
            start = at + 1;
        }
    take(text.size());
    return names;
}

QString faiPath(const QString& referencePath)
{
    return referencePath + QStringLiteral(".fai");
}

QSet<QString> referenceContigNames(const QString& referencePath)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(faiPath(referencePath), maxFaiBytes);
    if (content.error != 0)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(content.bytes);
    if (decoder.hasError())
        return {};
    return firstColumnNames(text);
}

QStringList idxstatsCommand(const QString& samtoolsPath, const QString& alignmentPath)
{
    return {samtoolsPath, QStringLiteral("idxstats"), alignmentPath};
}

AlignmentContigs alignmentContigNames(const QString& samtoolsPath, const QString& alignmentPath,
                                      const CancellationToken& token, const ProcessRunner::ProcessRef& processRef)
{
    ProcessRunner::Options options;
    options.processRef = processRef;
    ProcessRunner::Result result;
    try {
        result = ProcessRunner::run(idxstatsCommand(samtoolsPath, alignmentPath), token, options);
    } catch (const std::exception& error) {
        token.throwIfCancelled();
        if (isCancellation(std::current_exception()))
            throw;
        return {{}, warningLine(describeError(error))};
    }
    if (!result.isSuccess())
        return {{}, warningLine(result.stderrText)};
    QStringView output = result.stdoutText;
    if (result.outputTruncated) {
        // Only whole lines count: a name cut at the cap is no name.
        qsizetype lastBreak = output.size() - 1;
        while (lastBreak >= 0 && !isLineBreak(output[lastBreak]))
            --lastBreak;
        output = output.first(lastBreak + 1);
    }
    return {firstColumnNames(output), std::nullopt};
}

Resolution resolve(const QString& samtoolsPath, const QString& alignmentPath, const QString& referencePath,
                   const QStringList& candidates, const CancellationToken& token,
                   const ProcessRunner::ProcessRef& processRef)
{
    AlignmentContigs alignment = alignmentContigNames(samtoolsPath, alignmentPath, token, processRef);
    Resolution resolution{std::nullopt, std::move(alignment.warning)};
    for (const QString& candidate : candidates) {
        token.throwIfCancelled();
        if (alignment.names.contains(candidate) && referenceContigNames(referencePath).contains(candidate)) {
            resolution.contig = candidate;
            break;
        }
    }
    return resolution;
}

} // namespace veltor::EBVContigResolution
