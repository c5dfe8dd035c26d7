#include "Platform/UniqueFd.h"

#include <cerrno>
#include <unistd.h>

namespace veltor {

void UniqueFd::reset(int fd) noexcept
{
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

int UniqueFd::close() noexcept
{
    if (m_fd < 0)
        return 0;
    const int result = ::close(release());
    return result == 0 || errno == EINTR ? 0 : errno;
}

} // namespace veltor
