/*
 * One mutex guards the state that the calling thread and the watch thread share. A scope arms it
 * and wakes the watch, which sleeps until the due time or the next change. There is one set of
 * fields, so scopes on the same deadline must not overlap.
 */
#include "remote/CallDeadline.h"

CallDeadline::~CallDeadline()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

CallDeadline::Scope::Scope(CallDeadline& deadline, int milliseconds, std::function<void()> onExpiry)
    : m_deadline(deadline)
{
    {
        const std::lock_guard<std::mutex> lock(deadline.m_mutex);
        deadline.m_armed = true;
        deadline.m_expired = false;
        deadline.m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        deadline.m_onExpiry = std::move(onExpiry);
        if (!deadline.m_thread.joinable())
            deadline.m_thread = std::thread([&deadline]() { deadline.watch(); });
    }
    deadline.m_wake.notify_all();
}

CallDeadline::Scope::~Scope()
{
    // Blocks while the action runs, so the action must not call expired() or end its scope: the
    // mutex is not recursive.
    const std::lock_guard<std::mutex> lock(m_deadline.m_mutex);
    m_deadline.m_armed = false;
    m_deadline.m_onExpiry = nullptr;
}

bool CallDeadline::Scope::expired() const
{
    const std::lock_guard<std::mutex> lock(m_deadline.m_mutex);
    return m_deadline.m_expired;
}

void CallDeadline::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        // The time-out may be a previous call's: if that was due at 100 ms and a new scope has
        // since armed for 5000, m_armed is true and only the clock check spares the new call.
        if (m_wake.wait_until(lock, m_due) == std::cv_status::timeout && m_armed && std::chrono::steady_clock::now() >= m_due) {
            m_expired = true;
            m_armed = false;
            // The action runs under the lock, so the call's scope cannot end (and its client
            // cannot go away) while it runs.
            if (m_onExpiry)
                m_onExpiry();
        }
    }
}
