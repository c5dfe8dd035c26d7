#include "Services/PipelineStatus/BrewPrefix.h"

#include "Platform/FileQueries.h"

namespace veltor {

const QString& brewPrefix()
{
    static const QString prefix = FileQueries::exists(QStringLiteral("/opt/homebrew/bin/brew"))
        ? QStringLiteral("/opt/homebrew")
        : QStringLiteral("/usr/local");
    return prefix;
}

} // namespace veltor
