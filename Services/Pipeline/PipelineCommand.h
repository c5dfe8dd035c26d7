#pragma once

#include <QString>
#include <QStringList>

namespace veltor {

// One external tool invocation of a workflow step: a short fixed name of the
// command kind and the full argument vector (element 0: the executable's
// absolute path). The command builders make these; nothing here runs them.
struct PipelineCommand {
    // Shared by every invocation of one builder; it groups the timing summaries.
    QString displayName;
    QStringList arguments;

    // "$ " and the command line as the process runner renders it; step
    // routines log it before they run the command.
    QString logLine() const;

    bool operator==(const PipelineCommand&) const = default;
};

} // namespace veltor
