// The readers of kernel tables: /proc/<pid>/stat, children and io lists,
// /proc/self/mountinfo, /proc/meminfo and /proc/pressure/memory. The first byte
// chooses the parser; the rest is the table's text.
#include "fuzz/FuzzTarget.h"

#include "Platform/MemoryInfo.h"
#include "Platform/MountTable.h"
#include "Platform/ProcessInfo.h"

#include <cstdlib>
#include <string_view>

using namespace veltor;

VELTOR_FUZZ_TARGET(proc)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    switch (data[0] % 6) {
    case 0:
        if (const auto stat = ProcessInfo::parseStat(text); stat && stat->command.isNull())
            std::abort();
        break;
    case 1:
        for (const pid_t pid : ProcessInfo::parsePidList(text))
            if (pid <= 0)
                std::abort(); // a list of process ids never holds 0 or a negative id
        break;
    case 2: (void)ProcessInfo::parseIo(text); break;
    case 3:
        for (const MountEntry& entry : MountTable::parse(bytes.toByteArray())) {
            (void)entry.isPseudoFileSystem();
            (void)entry.isNetworkFileSystem();
            (void)entry.isHidden();
        }
        break;
    case 4: (void)MemoryInfo::parseMeminfo(bytes); break;
    case 5: (void)MemoryInfo::parsePressureStall(bytes); break;
    }
    return 0;
}
