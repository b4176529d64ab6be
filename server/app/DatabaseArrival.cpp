/*
 * Repeats an attempt on its own thread, with growing pauses, until it returns something other than
 * Waiting; state() reads that outcome under the mutex.
 */
#include "DatabaseArrival.h"

#include <algorithm>

DatabaseArrival::DatabaseArrival(Try attempt, std::chrono::milliseconds first, std::chrono::milliseconds most)
{
    m_thread = std::thread([this, attempt = std::move(attempt), first, most]() { run(attempt, first, most); });
}

DatabaseArrival::~DatabaseArrival()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // An attempt already running is waited out, since notify only cuts a pause short.
    m_thread.join();
}

DatabaseArrival::State DatabaseArrival::state() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void DatabaseArrival::run(Try attempt, std::chrono::milliseconds delay, std::chrono::milliseconds most)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_wake.wait_for(lock, delay, [this]() { return m_stopping; }))
            return;
        // Unlocked during the attempt, so that state() never blocks behind a slow one.
        lock.unlock();
        const State found = attempt();
        lock.lock();
        if (found != State::Waiting) {
            m_state = found;
            return;
        }
        // With delay 100 ms and most 300 ms, the pauses are 100, 200, 300, 300.
        delay = std::min(delay * 2, most);
    }
}
