#include "Services/Process/ShellCommandPipeline.h"

#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>

namespace veltor {
namespace {

bool isValid(const QList<QStringList>& stages)
{
    return !stages.isEmpty()
        && std::none_of(stages.begin(), stages.end(), [](const QStringList& stage) { return stage.isEmpty(); });
}

QString quotedArguments(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments)
        quoted.append(ShellCommandPipeline::quoted(argument));
    return quoted.join(u' ');
}

} // namespace

ShellCommandPipeline::ShellCommandPipeline(QList<QStringList> stages, bool pipefail)
    : m_stages(std::move(stages)), m_pipefail(pipefail)
{}

std::optional<ShellCommandPipeline> ShellCommandPipeline::make(QList<QStringList> stages, bool pipefail)
{
    if (!isValid(stages))
        return std::nullopt;
    return ShellCommandPipeline(std::move(stages), pipefail);
}

ShellCommandPipeline ShellCommandPipeline::fromValidatedStages(QList<QStringList> stages, bool pipefail)
{
    if (!isValid(stages))
        qFatal("ShellCommandPipeline: a pipeline needs at least one stage and no empty stage");
    return ShellCommandPipeline(std::move(stages), pipefail);
}

QString ShellCommandPipeline::quoted(const QString& text)
{
    QString result = text;
    result.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + result + u'\'';
}

QString ShellCommandPipeline::shellCommand() const
{
    QStringList stages;
    stages.reserve(m_stages.size());
    for (const QStringList& stage : m_stages)
        stages.append(quotedArguments(stage));
    const QString joined = stages.join(QStringLiteral(" | "));
    return m_pipefail ? QStringLiteral("set -o pipefail; ") + joined : joined;
}

QStringList ShellCommandPipeline::bashArguments() const
{
    return {QStringLiteral("/bin/bash"), QStringLiteral("-c"), shellCommand()};
}

QString ShellCommandPipeline::diagnosticShellCommand(const QString& directory) const
{
    // An absolute folder: a relative one starting with '-' would otherwise
    // reach tee as an option.
    QString folder = QFileInfo(directory).absoluteFilePath();
    if (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const auto inFolder = [&folder](const QString& name) {
        return quoted(folder == QStringLiteral("/") ? folder + name : folder + u'/' + name);
    };

    QStringList stages;
    stages.reserve(m_stages.size());
    for (qsizetype i = 0; i < m_stages.size(); ++i) {
        const QString errors = inFolder(QStringLiteral("stage-%1.stderr").arg(i));
        // The stage's output goes to descriptor 3 (the pipe to the next stage);
        // its standard error goes through tee into the stage file and on.
        stages.append(QStringLiteral("{ { ") + quotedArguments(m_stages[i])
                      + QStringLiteral(" 2>&1 1>&3 3>&-; } | tee -a ") + errors + QStringLiteral(" >&2 3>&-; } 3>&1"));
    }

    return QStringLiteral("set -o pipefail; mkdir -p -- ") + quoted(folder) + QStringLiteral("; ")
        + stages.join(QStringLiteral(" | "))
        + QStringLiteral("; statuses=(\"${PIPESTATUS[@]}\"); printf '%s\\n' \"${statuses[@]}\" > ")
        + inFolder(QStringLiteral("exit-statuses.txt"))
        + QStringLiteral("; rc=0; for status in \"${statuses[@]}\"; do if [ \"$status\" -ne 0 ] && "
                         "[ \"$rc\" -eq 0 ]; then rc=\"$status\"; fi; done; exit \"$rc\"");
}

} // namespace veltor
