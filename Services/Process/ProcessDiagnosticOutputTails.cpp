#include "Services/Process/ProcessDiagnosticOutputTails.h"

#include "Services/Diagnostics/DiagnosticSupport_p.h"

namespace veltor {

void ProcessDiagnosticOutputTails::append(const QString& text, Stream stream)
{
    std::lock_guard lock(m_lock);
    QString& tail = stream == Stream::standardOutput ? m_stdout : m_stderr;
    tail += text;
    // Cutting walks grapheme boundaries, so it is done in batches: the text may
    // grow to a few times the limit before it is cut back, and snapshot() cuts
    // the rest. Tails only grow, so "longer than the limit now" and "was ever
    // longer" are the same test.
    if (tail.size() > 4 * maximumCharacters) {
        bool cut = false;
        tail = diagnostics::graphemeSuffix(tail, maximumCharacters, &cut);
        m_truncated = m_truncated || cut;
    }
}

ProcessDiagnosticOutputTails::Snapshot ProcessDiagnosticOutputTails::snapshot() const
{
    std::lock_guard lock(m_lock);
    bool stdoutCut = false;
    bool stderrCut = false;
    Snapshot result;
    result.stdoutText = diagnostics::graphemeSuffix(m_stdout, maximumCharacters, &stdoutCut);
    result.stderrText = diagnostics::graphemeSuffix(m_stderr, maximumCharacters, &stderrCut);
    result.truncated = m_truncated || stdoutCut || stderrCut;
    return result;
}

} // namespace veltor
