#include "Services/Suite/Foundation/VeltorDirectoryDefaults.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Runtime/UserPathPolicy.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFileInfo>

namespace veltor {

VeltorDirectoryDefaults VeltorDirectoryDefaults::current()
{
    return {VeltorRuntime::homeDirectory(), VeltorRuntime::temporaryDirectory()};
}

QString VeltorDirectoryDefaults::tools() const
{
    return FileQueries::appending(homeDirectory, QStringLiteral(".veltor"));
}

QString VeltorDirectoryDefaults::output() const
{
    return FileQueries::appending(tools(), QStringLiteral("output"));
}

QString VeltorDirectoryDefaults::references() const
{
    return FileQueries::appending(tools(), QStringLiteral("references"));
}

void VeltorDirectoryDefaults::prepare(const QString& folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    VeltorRuntime::requireContained(absolute);
    // Tools get these folders as arguments: refused before anything exists.
    UserPathPolicy::validate(absolute);
    makeDirectories(absolute);
}

} // namespace veltor
