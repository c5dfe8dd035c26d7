#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// Several tools joined by pipes, turned into one bash script in which every
// argument is single-quoted, so the shell interprets none of them. Tools run
// with argument vectors everywhere else; this is the only way a shell is used.
class ShellCommandPipeline {
public:
    // None when there is no stage or a stage is empty.
    static std::optional<ShellCommandPipeline> make(QList<QStringList> stages, bool pipefail);
    // For stage lists the code builds itself: an empty list or an empty stage is
    // a programming error and stops the program.
    static ShellCommandPipeline fromValidatedStages(QList<QStringList> stages, bool pipefail);

    // The commands in order; each one's first element is the program.
    const QList<QStringList>& stages() const { return m_stages; }
    // Whether the plain script begins with "set -o pipefail; ".
    bool pipefail() const { return m_pipefail; }

    // The plain script: quoted stages joined by " | ".
    QString shellCommand() const;
    // "/bin/bash", "-c", shellCommand().
    QStringList bashArguments() const;
    // The script that also appends each stage's standard error to
    // "stage-<i>.stderr" in `directory`, writes every stage's exit status to
    // "exit-statuses.txt" there and exits with the first failing stage's status.
    // A relative `directory` is taken from the current working folder.
    QString diagnosticShellCommand(const QString& directory) const;

    // `text` in single quotes, each single quote inside written as '\''.
    static QString quoted(const QString& text);

    bool operator==(const ShellCommandPipeline&) const = default;

private:
    ShellCommandPipeline(QList<QStringList> stages, bool pipefail);

    QList<QStringList> m_stages;
    bool m_pipefail = false;
};

} // namespace veltor
