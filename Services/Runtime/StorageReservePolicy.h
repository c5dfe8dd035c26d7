#pragma once

#include <QtGlobal>

namespace veltor {

class DefaultsStore;

// The free space (in GiB, 2^30 bytes) that the folders of a run must keep.
// Stateless, any thread.
namespace StorageReservePolicy {

inline constexpr const char* defaultsKey = "minimumFreeStorageGB";
inline constexpr int defaultGB = 20;

// The reserve stored under "minimumFreeStorageGB": a whole number from 1 to 1024;
// 20 when the key is missing or holds anything else.
int configuredGB(const DefaultsStore& defaults);
// `gigabytes` when it lies in 1...1024, otherwise 20.
int validatedGB(qint64 gigabytes);

} // namespace StorageReservePolicy

} // namespace veltor
