#include "Services/SystemInterfaces/Haplogrep3Runtime.h"

#include "Models/VeltorError.h"
#include "Platform/FileQueries.h"
#include "Services/SystemInterfaces/ExternalToolRuntime.h"

#include <algorithm>

namespace veltor::Haplogrep3Runtime {

QStringList command(const QString& executable, const std::optional<QString>& javaExecutable, int javaHeapGB,
                    const QStringList& arguments)
{
    namespace fq = FileQueries;
    const QString folder = fq::parentPath(executable);
    const QString jar = fq::appending(folder, QStringLiteral("haplogrep3.jar"));
    const std::optional<fq::ItemInfo> jarInfo = fq::itemInfo(jar);
    if (!jarInfo || !jarInfo->regularFile || !fq::isReadable(jar))
        return QStringList{executable} + arguments;

    std::optional<QString> java = javaExecutable;
    if (!java)
        java = ExternalToolRuntime::javaExecutable(fq::appending(fq::parentPath(folder), QStringLiteral("conda")));
    if (!java || !fq::isExecutableFile(*java))
        throw VeltorError(
            VeltorError::ToolNotFound{QStringLiteral("Haplogrep 3: Java-Runtime im konfigurierten Toolordner")});
    return QStringList{*java, QStringLiteral("-Xmx%1G").arg(std::max(javaHeapGB, 1)), QStringLiteral("-jar"), jar}
    + arguments;
}

} // namespace veltor::Haplogrep3Runtime
