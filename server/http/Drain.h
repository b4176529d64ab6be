#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

/// What a stop waits for: the requests begun and not yet answered, and the calls a module took
/// to answer later. The counts are atomics, so the HTTP threads take no lock as requests come
/// and go; once a stop waits, the last one out of a count wakes it.
class Drain {
public:
    using Clock = std::chrono::steady_clock;

    void exchangeBegun() { ++m_exchanges; }
    void exchangeEnded() { leave(m_exchanges); }
    void callQueued() { ++m_queued; }
    void queuedCallAnswered() { leave(m_queued); }

    int exchanges() const { return m_exchanges.load(); }
    int queuedCalls() const { return m_queued.load(); }

    /// Waits until no request is in flight, or until; true when none is.
    bool waitForExchanges(Clock::time_point until) { return waitForNone(m_exchanges, until); }
    /// Waits until no queued call is out, or until; true when none is.
    bool waitForQueuedCalls(Clock::time_point until) { return waitForNone(m_queued, until); }
    /// Waits for as long as a queued call is out.
    void waitForQueuedCalls()
    {
        m_waiting = true;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this]() { return m_queued.load() <= 0; });
    }

private:
    void leave(std::atomic<int>& count)
    {
        // Both sides are sequentially consistent: either the waiter sees the count at 0, or
        // this side sees it waiting and wakes it under the lock it sleeps on.
        if (--count == 0 && m_waiting.load()) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_wake.notify_all();
        }
    }

    bool waitForNone(const std::atomic<int>& count, Clock::time_point until)
    {
        m_waiting = true;
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_until(lock, until, [&count]() { return count.load() <= 0; });
    }

    std::atomic<int> m_exchanges{0};
    std::atomic<int> m_queued{0};
    std::atomic<bool> m_waiting{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};
