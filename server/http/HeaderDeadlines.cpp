/*
 * Shuts down connections whose request headers come late. One mutex guards the set that opening,
 * closing and sweeping share, and a deadline leaves the set before it is freed.
 */
#include "HeaderDeadlines.h"

#include <new>
#include <sys/socket.h>

HeaderDeadlines::~HeaderDeadlines()
{
    // Joins the sweeper first, since it reads the deadlines deleted below.
    stop();
    for (ConnectionDeadline* deadline : m_deadlines)
        delete deadline;
}

ConnectionDeadline* HeaderDeadlines::opened(int fd, Clock::duration within, bool overCap)
{
    auto* deadline = new (std::nothrow) ConnectionDeadline(fd);
    if (!deadline) {
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        return nullptr;
    }
    // Set before the insert: the initial ticks of 0 would look overdue to a sweep.
    deadline->set(Clock::now() + within);
    deadline->overCap = overCap;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_deadlines.insert(deadline);
    return deadline;
}

void HeaderDeadlines::closed(ConnectionDeadline* deadline)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_deadlines.erase(deadline);
    }
    delete deadline;
}

void HeaderDeadlines::sweep(Clock::time_point now)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    sweepLocked(now);
}

void HeaderDeadlines::sweepLocked(Clock::time_point now)
{
    for (ConnectionDeadline* deadline : m_deadlines) {
        if (deadline->get() <= now) {
            ::shutdown(deadline->fd, SHUT_RDWR);
            // At max, later sweeps pass this socket over instead of shutting it down again.
            deadline->set(Clock::time_point::max());
        }
    }
}

void HeaderDeadlines::start(std::chrono::milliseconds period)
{
    m_stop = false;
    m_sweeper = std::thread([this, period]() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait releases the lock between sweeps, so connections can open and close meanwhile.
        while (!m_wake.wait_for(lock, period, [this]() { return m_stop; }))
            sweepLocked(Clock::now());
    });
}

void HeaderDeadlines::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_sweeper.joinable())
        m_sweeper.join();
}
