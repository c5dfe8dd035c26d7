#include "Services/Runtime/RunHistoryRetentionPolicy.h"

#include "Services/Runtime/DefaultsStore.h"

namespace veltor::RunHistoryRetentionPolicy {

int configuredLimit(const DefaultsStore& defaults)
{
    const QString key = QString::fromLatin1(defaultsKey);
    if (!defaults.contains(key))
        return defaultLimit;
    return validatedLimit(defaults.integer(key));
}

int validatedLimit(qint64 limit)
{
    switch (limit) {
    case 25:
    case 50:
    case 100:
    case 250:
    case 500: return int(limit);
    default: return defaultLimit;
    }
}

} // namespace veltor::RunHistoryRetentionPolicy
