#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

/// Signs of life of the loops a server's liveness rests on: the loop that accepts connections
/// and the workers that run calls. Each loop beats when it goes round (an idle one wakes every
/// period() to do so); a loop stuck in one step stops beating. A watchdog reads them from its
/// own thread.
class Heartbeats {
public:
    using Clock = std::chrono::steady_clock;

    /// period: how often an idle loop wakes to beat.
    Heartbeats(std::chrono::milliseconds period, int workers);

    std::chrono::milliseconds period() const { return m_period; }
    int workerCount() const { return m_workers; }

    void acceptorBeat(Clock::time_point now = Clock::now());
    void workerBeat(int worker, Clock::time_point now = Clock::now());

    /// Alive when the acceptor beat within `within` and at least one worker did: the server
    /// still takes connections and can still run a call. One worker in a long call, or all but
    /// one, is load; every worker held past `within` is a hung server. Otherwise false, with
    /// *why naming what went silent.
    bool alive(Clock::time_point now, Clock::duration within, QString* why) const;

private:
    static long long ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

    std::chrono::milliseconds m_period;
    int m_workers;
    std::atomic<long long> m_acceptor;
    std::unique_ptr<std::atomic<long long>[]> m_worker;
};
