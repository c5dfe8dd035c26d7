#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// How Haplogrep 3 is started: through Java and its jar when the install ships
// "haplogrep3.jar" beside the launcher, else through the launcher itself.
namespace Haplogrep3Runtime {

// The argument vector for `executable` with `arguments`. Without a readable
// "haplogrep3.jar" beside it: the executable and the arguments. With one: the
// Java executable (`javaExecutable`, else the one of the conda prefix "conda"
// beside the executable's folder), "-Xmx<heap>G" (at least 1), "-jar", the
// jar and the arguments. Throws VeltorError::ToolNotFound
// "Haplogrep 3: Java-Runtime im konfigurierten Toolordner" when no executable
// Java is at hand.
QStringList command(const QString& executable, const std::optional<QString>& javaExecutable, int javaHeapGB,
                    const QStringList& arguments);

} // namespace Haplogrep3Runtime

} // namespace veltor
