#pragma once

#include <QtGlobal>

namespace veltor {

class DefaultsStore;

// How many finished runs the run history keeps. Stateless, any thread.
namespace RunHistoryRetentionPolicy {

inline constexpr const char* defaultsKey = "runHistoryLimit";
inline constexpr int defaultLimit = 100;

// The limit stored under "runHistoryLimit": 25, 50, 100, 250 or 500; 100 when
// the key is missing or holds anything else.
int configuredLimit(const DefaultsStore& defaults);
// `limit` when it is 25, 50, 100, 250 or 500, otherwise 100.
int validatedLimit(qint64 limit);

} // namespace RunHistoryRetentionPolicy

} // namespace veltor
