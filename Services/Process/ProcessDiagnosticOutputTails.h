#pragma once

#include <QString>

#include <mutex>

namespace veltor {

// The last 12,000 characters of a streaming run's standard output and standard
// error, for the run's result, with a flag that tells whether anything was cut.
// Thread-safe: the two streams' handlers may append at the same time.
class ProcessDiagnosticOutputTails {
public:
    static constexpr qsizetype maximumCharacters = 12'000;

    struct Snapshot {
        QString stdoutText;
        QString stderrText;
        bool truncated = false;
    };

    void appendStdout(const QString& text) { append(text, Stream::standardOutput); }
    void appendStderr(const QString& text) { append(text, Stream::standardError); }
    Snapshot snapshot() const;

private:
    enum class Stream { standardOutput, standardError };
    // Appends, then keeps the last maximumCharacters user-perceived characters;
    // cutting anything sets the flag for good.
    void append(const QString& text, Stream stream);

    mutable std::mutex m_lock;
    QString m_stdout;
    QString m_stderr;
    bool m_truncated = false;
};

} // namespace veltor
