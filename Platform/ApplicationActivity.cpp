#include "Platform/ApplicationActivity.h"

#include <mutex>

namespace veltor::ApplicationActivity {
namespace {

std::mutex& queryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<bool()>& installedQuery()
{
    static std::function<bool()> query;
    return query;
}

} // namespace

void setQuery(std::function<bool()> query)
{
    const std::lock_guard lock(queryMutex());
    installedQuery() = std::move(query);
}

bool isActive()
{
    std::function<bool()> query;
    {
        const std::lock_guard lock(queryMutex());
        query = installedQuery();
    }
    return query ? query() : false;
}

} // namespace veltor::ApplicationActivity
