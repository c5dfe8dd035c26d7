#include "Services/Process/ResourceProfile.h"

#include "Services/Runtime/DefaultsStore.h"

namespace veltor::ResourceProfileSetting {

ResourceProfile read(const DefaultsStore& defaults)
{
    return fromRaw<ResourceProfile>(defaults.value(key).toString()).value_or(ResourceProfile::automatic);
}

void write(DefaultsStore& defaults, ResourceProfile profile)
{
    defaults.setValue(key, toRaw(profile));
}

} // namespace veltor::ResourceProfileSetting
