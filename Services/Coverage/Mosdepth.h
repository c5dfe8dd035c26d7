#pragma once

#include "Services/Analysis/SampleQC/MosdepthSummary.h"
#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"
#include "Services/Process/ProcessRunner.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// Read depth with mosdepth: the command, one supervised run and the checks
// its two output files must pass before anyone publishes them.
namespace Mosdepth {

// Why a run gave no usable summary.
class RunError final : public Error {
public:
    enum class Kind { failed, invalidOutput };

    // mosdepth ended with `exitCode` (the signal number after a signal), or
    // was cancelled or timed out; `output` is the tail of what it wrote.
    static RunError failed(qint32 exitCode, QString output = {});
    // An input that cannot be measured, or output files that are missing or
    // fail their checks; `detail` says which (not shown alone to the user).
    static RunError invalidOutput(QString detail = {});

    Kind kind() const { return m_kind; }
    qint32 exitCode() const { return m_exitCode; }
    const QString& detail() const { return m_detail; }
    QString errorDescription() const override;

private:
    RunError(Kind kind, qint32 exitCode, QString detail)
        : m_kind(kind), m_exitCode(exitCode), m_detail(std::move(detail))
    {}
    Kind m_kind;
    qint32 m_exitCode = 0;
    QString m_detail;
};

struct Request {
    QString mosdepthPath;
    QString bamPath;
    QString prefix; // the outputs are prefix + summarySuffix and prefix + distributionSuffix
    int threads = 0; // below 1: the resource budget's limit
    std::optional<QString> bedFile;
    bool useMedian = false;
    std::optional<QString> referenceFile; // the FASTA that decodes a CRAM
};

inline constexpr const char* summarySuffix = ".mosdepth.summary.txt";
inline constexpr const char* distributionSuffix = ".mosdepth.global.dist.txt";

// The thread count to pass: `limit` when `requested` is below 1, else
// `requested` capped at `limit` and at least 1.
int threadCount(int requested, int limit);
// The argument vector: path, "--threads", count, "--no-per-base",
// ["--use-median"], ["--by", bed], ["--fasta", reference], prefix, alignment file.
QStringList command(const Request& request, int threads);

// Whether the summary can be trusted: a total row with a length above 0, at
// least one contig row, every contig length above 0, the contig lengths and
// bases adding up to the total's; without `useMedian` also each mean within
// 0.011 of bases / length and between min - 0.011 and max + 0.011.
bool isConsistent(const MosdepthSummary& summary, bool useMedian);
// Whether the global distribution file is a regular file of valid UTF-8 with
// something other than whitespace in it. Streams the file; never blocks on a
// special file. Throws CancellationError when `token` is cancelled.
bool distributionIsUsable(const QString& path, const CancellationToken& token);

// Runs mosdepth once (blocking: a worker thread) and returns the checked
// summary. `processRef` gets the started process and `onLine` each output
// line, both on this worker thread. Throws CancellationError when `token` is
// cancelled, RunError::failed for an unsuccessful run, RunError::invalidOutput
// for outputs that fail the checks, and the runner's launch error.
MosdepthSummary execute(const Request& request, const CancellationToken& token,
                        const ProcessRunner::ProcessRef& processRef = {},
                        const ProcessRunner::LineHandler& onLine = {});

} // namespace Mosdepth
} // namespace veltor
