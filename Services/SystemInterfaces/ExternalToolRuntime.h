#pragma once

#include <QString>

#include <optional>

namespace veltor {

// What the tool installers and probes need to know about how an installed
// executable would run here. Reads the file system; never fails; any thread.
namespace ExternalToolRuntime {

// Whether the executable at `path` and the interpreters its script lines name
// all run natively on this machine: links resolved, at most four files are
// followed; false as soon as one is an ELF file built for another machine
// type than this process; true when a file is no ELF file and names no
// further interpreter, when a file repeats, or after the fourth file.
bool isHostNativeExecutionChain(const QString& path);

// The interpreter a script's "#!" line names (an absolute path, links not
// resolved); none for a file that is no such script or names a relative one.
// "/usr/bin/env" is the interpreter when the line goes through it: which
// program env finds depends on the PATH of the run.
std::optional<QString> scriptExecutionTarget(const QString& path);

// The ELF machine type (e_machine) of the file at `path`; none when it is no ELF file.
std::optional<quint16> elfMachine(const QString& path);

// The Java executable of a conda prefix: "lib/jvm/bin/java", else "bin/java",
// whichever is an executable file first; none otherwise.
std::optional<QString> javaExecutable(const QString& prefix);

} // namespace ExternalToolRuntime

} // namespace veltor
