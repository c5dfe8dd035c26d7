#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace veltor {

// The machine's processors as the kernel counts them. Thread-safe; never fails
// (a count that cannot be read is reported as 1 or by the next best source).
namespace ProcessorInfo {

// Processors the system is configured with (sysconf _SC_NPROCESSORS_CONF), at least 1.
int processorCount();

// Processors this process can run on now: the online processors of
// "/sys/devices/system/cpu/online" (else sysconf _SC_NPROCESSORS_ONLN), limited
// by the process's CPU affinity. At least 1.
int activeProcessorCount(const QString& sysCpuFolder = QStringLiteral("/sys/devices/system/cpu"));

// The number of processors in a kernel CPU list such as "0-3,8,10-11"; none
// when the text is not such a list.
std::optional<int> countCpuList(QByteArrayView text);

} // namespace ProcessorInfo

} // namespace veltor
