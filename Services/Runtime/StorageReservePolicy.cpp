#include "Services/Runtime/StorageReservePolicy.h"

#include "Services/Runtime/DefaultsStore.h"

namespace veltor::StorageReservePolicy {

int configuredGB(const DefaultsStore& defaults)
{
    const QString key = QString::fromLatin1(defaultsKey);
    if (!defaults.contains(key))
        return defaultGB;
    return validatedGB(defaults.integer(key));
}

int validatedGB(qint64 gigabytes)
{
    return gigabytes >= 1 && gigabytes <= 1024 ? int(gigabytes) : defaultGB;
}

} // namespace veltor::StorageReservePolicy
