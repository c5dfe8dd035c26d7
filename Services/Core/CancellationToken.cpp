#include "Services/Core/CancellationToken.h"

#include "Services/Core/Error.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace veltor {

struct TokenState {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    // The callback being run by cancel(), so an unregistering destructor can wait.
    std::uint64_t runningId = 0;
    std::thread::id runningThread;
};

CancellationToken::Registration::Registration(std::shared_ptr<TokenState> token, std::uint64_t id)
    : m_token(std::move(token)), m_id(id)
{}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : m_token(std::move(other.m_token)), m_id(std::exchange(other.m_id, 0))
{}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        reset();
        m_token = std::move(other.m_token);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationToken::Registration::~Registration()
{
    reset();
}

void CancellationToken::Registration::reset()
{
    if (!m_token)
        return;
    std::unique_lock lock(m_token->mutex);
    m_token->callbacks.erase(m_id);
    // Wait while another thread runs this very callback; a callback that drops
    // its own registration must not wait for itself.
    m_token->changed.wait(
        lock, [&] { return m_token->runningId != m_id || m_token->runningThread == std::this_thread::get_id(); });
    lock.unlock();
    m_token.reset();
    m_id = 0;
}

CancellationToken::CancellationToken() : m_state(std::make_shared<TokenState>())
{}

CancellationToken::CancellationToken(std::shared_ptr<TokenState> state) : m_state(std::move(state))
{}

CancellationToken CancellationToken::linkedTo(const CancellationToken& parent)
{
    CancellationToken child;
    std::weak_ptr<TokenState> weakChild = child.m_state;
    child.m_parentLink = std::make_shared<Registration>(parent.onCancel([weakChild] {
        if (auto state = weakChild.lock())
            CancellationToken(state).cancel();
    }));
    return child;
}

CancellationToken CancellationToken::none()
{
    return CancellationToken();
}

void CancellationToken::cancel() const
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    m_state->changed.notify_all();
    while (!m_state->callbacks.empty()) {
        auto node = m_state->callbacks.extract(m_state->callbacks.begin());
        m_state->runningId = node.key();
        m_state->runningThread = std::this_thread::get_id();
        lock.unlock();
        try {
            node.mapped()();
        } catch (...) {
            // A cancel callback must not stop the others from running.
        }
        lock.lock();
        m_state->runningId = 0;
        m_state->runningThread = {};
        m_state->changed.notify_all();
    }
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->cancelled) {
        lock.unlock();
        callback();
        return {};
    }
    const std::uint64_t id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    return Registration(m_state, id);
}

bool CancellationToken::sleepFor(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(m_state->mutex);
    return !m_state->changed.wait_for(lock, duration, [&] { return m_state->cancelled; });
}

} // namespace veltor
