#include "Services/Pipeline/PipelineCommand.h"

#include "Services/Process/ProcessRunner.h"

namespace veltor {

QString PipelineCommand::logLine() const
{
    return QStringLiteral("$ ") + ProcessRunner::commandString(arguments);
}

} // namespace veltor
