#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace veltor {

struct TokenState;

// The one cancellation type of the code base. A token is a cheap, copyable handle
// to shared state: whoever holds a copy can cancel, and every copy sees it.
// Long work polls isCancelled()/throwIfCancelled() at safe points; resources that
// must be stopped at once (a process group, a network reply) register a callback.
// All members are thread-safe.
class CancellationToken {
public:
    // Keeps a registered callback alive; destroying it (or reset()) unregisters.
    // After the registration is gone the callback is guaranteed not to run, and
    // if it is running on another thread, the destructor waits for it to return.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&&) noexcept;
        Registration& operator=(Registration&&) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();
        void reset();

    private:
        friend class CancellationToken;
        Registration(std::shared_ptr<TokenState> token, std::uint64_t id);
        std::shared_ptr<TokenState> m_token;
        std::uint64_t m_id = 0;
    };

    CancellationToken();

    // A token that is cancelled with `parent` (and may also be cancelled alone).
    static CancellationToken linkedTo(const CancellationToken& parent);
    // A token that nobody can cancel, for callers without a cancel path.
    static CancellationToken none();

    // Cancels once; later calls do nothing. Runs the registered callbacks on the
    // calling thread, outside any lock, in registration order.
    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Runs `callback` once on cancellation, or at once on this thread when the
    // token is already cancelled. Keep the registration as long as the resource.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    // Sleeps up to `duration`; returns false when woken early by cancellation.
    bool sleepFor(std::chrono::milliseconds duration) const;

    bool operator==(const CancellationToken& other) const { return m_state == other.m_state; }

private:
    explicit CancellationToken(std::shared_ptr<TokenState> state);
    std::shared_ptr<TokenState> m_state;
    // A linked token holds its registration on the parent for as long as it lives.
    std::shared_ptr<Registration> m_parentLink;
};

} // namespace veltor
