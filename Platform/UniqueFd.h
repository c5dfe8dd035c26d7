#pragma once

#include <utility>

namespace veltor {

// Owns one open file descriptor and closes it when it goes out of scope
// (errors of that close are ignored; call close() to see them). Move-only; not
// for concurrent use.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it; the caller owns it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the held descriptor (errors ignored) and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now and returns the close's own error (an errno value, 0 on
    // success or when nothing was open). A late write error of a network file
    // system shows here. EINTR counts as closed: Linux frees the descriptor.
    int close() noexcept;

private:
    int m_fd = -1;
};

} // namespace veltor
