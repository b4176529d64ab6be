#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

/// When a connection's next request headers must be in; max when none is awaited. Read by the
/// sweeper, written by the connection's HTTP thread.
struct ConnectionDeadline {
    using Clock = std::chrono::steady_clock;
    explicit ConnectionDeadline(int socket) : fd(socket) {}
    void set(Clock::time_point when) { ticks.store(when.time_since_epoch().count(), std::memory_order_relaxed); }
    Clock::time_point get() const { return Clock::time_point(Clock::duration(ticks.load(std::memory_order_relaxed))); }

    const int fd;
    std::atomic<Clock::rep> ticks{0};
    bool overCap = false; // opened while the server held its cap of connections: answered 503
};

/// Header deadlines: libmicrohttpd's time-out counts only silence, so a client that sends a
/// header line every few seconds would hold its connection for ever. Each connection has a
/// time by which its next request's headers must be in; a sweeper cuts the late ones. The
/// time is an atomic of the connection's own, so a request sets it without taking a lock that
/// the other HTTP threads would wait on; the lock guards only the set of connections.
class HeaderDeadlines {
public:
    using Clock = ConnectionDeadline::Clock;

    HeaderDeadlines() = default;
    ~HeaderDeadlines(); // stop()
    HeaderDeadlines(const HeaderDeadlines&) = delete;
    HeaderDeadlines& operator=(const HeaderDeadlines&) = delete;

    /// A new connection, whose headers are due within; nullptr when out of memory (the
    /// connection is then shut down, since it could not be held to the time-out).
    ConnectionDeadline* opened(int fd, Clock::duration within, bool overCap);
    /// The connection ended: its deadline is forgotten and freed.
    void closed(ConnectionDeadline* deadline);

    /// Cuts every connection whose deadline is at or before now. Only shuts down, never
    /// closes: the descriptor stays libmicrohttpd's, which sees the error and closes the
    /// connection itself.
    void sweep(Clock::time_point now);

    /// The sweeper: a thread that sweeps every period until stop().
    void start(std::chrono::milliseconds period = std::chrono::milliseconds(500));
    void stop();

private:
    void sweepLocked(Clock::time_point now);

    std::mutex m_mutex;
    std::unordered_set<ConnectionDeadline*> m_deadlines;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_sweeper;
};
