#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class Heartbeats;

/// Pings the service manager's watchdog (WATCHDOG=1) from a thread of its own, at a quarter of
/// its time, but only while the server's loops beat (Heartbeats::alive within half of it):
/// a hung server goes silent and systemd restarts it. Says in the log when it goes silent and
/// when it pings again.
class Watchdog {
public:
    Watchdog(const Heartbeats& beats, std::chrono::microseconds interval);
    ~Watchdog(); // stops pinging

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void run();

    const Heartbeats& m_beats;
    std::chrono::microseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
