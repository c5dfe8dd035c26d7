#include "Services/Coverage/Mosdepth.h"

#include "Platform/FileQueries.h"
#include "Platform/UniqueFd.h"
#include "Services/Core/Localization.h"
#include "Services/Core/Utf8Validator.h"
#include "Services/Process/ExecutionResourceBudget.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace veltor::Mosdepth {

namespace {

constexpr double meanTolerance = 0.011;
constexpr qsizetype maxOutputTailCharacters = 2000;

bool rowIsConsistent(const MosdepthSummary::Row& row, bool useMedian)
{
    if (row.length <= 0)
        return false;
    if (useMedian)
        return true; // the column then holds a median, which bases / length does not predict
    const double expected = double(row.bases) / double(row.length);
    return std::fabs(row.mean - expected) <= meanTolerance && row.mean >= double(row.min) - meanTolerance
        && row.mean <= double(row.max) + meanTolerance;
}

} // namespace

RunError RunError::failed(qint32 exitCode, QString output)
{
    if (output.size() > maxOutputTailCharacters)
        output = output.right(maxOutputTailCharacters);
    return RunError(Kind::failed, exitCode, std::move(output));
}

RunError RunError::invalidOutput(QString detail)
{
    return RunError(Kind::invalidOutput, 0, std::move(detail));
}

QString RunError::errorDescription() const
{
    QString text = m_kind == Kind::failed ? l10n("coverage.mosdepth.failedFormat", m_exitCode)
                                          : l10n("coverage.mosdepth.invalidOutput");
    if (!m_detail.isEmpty())
        text += QStringLiteral(" (") + m_detail + QLatin1Char(')');
    return text;
}

int threadCount(int requested, int limit)
{
    limit = std::max(limit, 1);
    return requested < 1 ? limit : std::clamp(requested, 1, limit);
}

QStringList command(const Request& request, int threads)
{
    QStringList arguments{request.mosdepthPath, QStringLiteral("--threads"), QString::number(threads),
                          QStringLiteral("--no-per-base")};
    if (request.useMedian)
        arguments << QStringLiteral("--use-median");
    if (request.bedFile)
        arguments << QStringLiteral("--by") << *request.bedFile;
    if (request.referenceFile)
        arguments << QStringLiteral("--fasta") << *request.referenceFile;
    arguments << request.prefix << request.bamPath;
    return arguments;
}

bool isConsistent(const MosdepthSummary& summary, bool useMedian)
{
    if (!summary.total || summary.total->length <= 0 || summary.contigs.isEmpty())
        return false;
    if (!rowIsConsistent(*summary.total, useMedian))
        return false;
    qint64 length = 0;
    qint64 bases = 0;
    for (const MosdepthSummary::Row& row : summary.contigs) {
        if (!rowIsConsistent(row, useMedian))
            return false;
        if (__builtin_add_overflow(length, row.length, &length) || __builtin_add_overflow(bases, row.bases, &bases))
            return false;
    }
    return length == summary.total->length && bases == summary.total->bases;
}

bool distributionIsUsable(const QString& path, const CancellationToken& token)
{
    const UniqueFd fd(FileQueries::openRegularFile(path));
    if (fd.get() < 0)
        return false;
    Utf8Validator utf8;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    bool hasContent = false;
    for (;;) {
        token.throwIfCancelled();
        const ssize_t got = ::read(fd.get(), buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            const auto byte = static_cast<unsigned char>(buffer[i]);
            if (!utf8.feed(byte))
                return false;
            // Anything but ASCII blanks counts as content (a multi-byte
            // character is never a blank mosdepth would write).
            if (!hasContent && byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\v'
                && byte != '\f')
                hasContent = true;
        }
    }
    return hasContent && utf8.complete();
}

MosdepthSummary execute(const Request& request, const CancellationToken& token,
                        const ProcessRunner::ProcessRef& processRef, const ProcessRunner::LineHandler& onLine)
{
    token.throwIfCancelled();
    const int threads = threadCount(request.threads, ExecutionResourceBudget::current().threadLimit());
    ProcessRunner::Options options;
    options.processRef = processRef;
    options.onLine = onLine;
    options.acceptedExitCodes = {0};
    const ProcessRunner::Result result = ProcessRunner::run(command(request, threads), token, options);
    token.throwIfCancelled();
    if (!result.isSuccess())
        throw RunError::failed(result.exitCode, result.combined());

    const QString summaryPath = request.prefix + QLatin1String(summarySuffix);
    const std::optional<MosdepthSummary> summary = MosdepthSummary::parseFile(summaryPath);
    if (!summary)
        throw RunError::invalidOutput(l10n("coverage.mosdepth.summaryMalformed"));
    if (!isConsistent(*summary, request.useMedian))
        throw RunError::invalidOutput(l10n("coverage.mosdepth.summaryInconsistent"));
    if (!distributionIsUsable(request.prefix + QLatin1String(distributionSuffix), token))
        throw RunError::invalidOutput(l10n("coverage.mosdepth.distributionUnusable"));
    return *summary;
}

} // namespace veltor::Mosdepth
