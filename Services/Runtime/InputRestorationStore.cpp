#include "Services/Runtime/InputRestorationStore.h"

#include "Services/Runtime/DefaultsStore.h"

namespace veltor::InputRestorationStore {

void clear(DefaultsStore& defaults)
{
    defaults.remove(bookmarksKey);
    defaults.remove(snpSearchFileKey);
}

} // namespace veltor::InputRestorationStore
