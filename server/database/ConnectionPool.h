#pragma once

#include "DatabaseConnections.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

/// A bounded pool of connections to a PostgreSQL server database, shared by the server's
/// threads. Several servers share one database and its max_connections, so each holds at most
/// `size` connections, opens them as calls need them and gives back those left idle.
///
/// A call waits up to `wait` for a free connection and then fails with a clear message. When
/// the database refuses a connection (it is down, or at its max_connections), only one thread
/// tries again, after a delay that doubles up to `backoffMost`, with jitter so that many servers
/// do not knock at the same instant; calls that arrive meanwhile are answered at once.
class ConnectionPool : public DatabaseConnections {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        int size = 10;
        std::chrono::milliseconds wait{5000};
        std::chrono::milliseconds idle{60000}; // an idle connection is closed after this
        std::chrono::milliseconds backoffFirst{100};
        std::chrono::milliseconds backoffMost{5000};
    };

    /// What the pool holds now and did so far, for the metrics.
    struct Stats {
        int size = 0;
        int open = 0; // connections open, idle or in use
        int inUse = 0;
        int waiting = 0; // calls waiting for a connection
        unsigned long long opened = 0;
        unsigned long long connectFailures = 0;
        unsigned long long waitTimeouts = 0;
        unsigned long long closedIdle = 0;
    };

    ConnectionPool(const DatabaseConfig& config, const Options& options);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    ServerDatabase& acquire(bool* fresh) override;
    void release(ServerDatabase& db, bool broken) override;
    const DatabaseConfig& config() const override { return m_config; }

    Stats stats() const;

    /// False while the database refuses connections (the last connect failed).
    bool reachable() const;

private:
    struct Idle {
        std::unique_ptr<ServerDatabase> db;
        Clock::time_point since;
    };

    ServerDatabase& open(std::unique_lock<std::mutex>& lock, bool* fresh);
    Clock::duration nextBackoff();
    void reap();

    const DatabaseConfig m_config;
    const Options m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<Idle> m_idle; // the last given back at the end, so the others age and go
    std::unordered_map<ServerDatabase*, std::unique_ptr<ServerDatabase>> m_busy;
    int m_opening = 0;
    int m_waiting = 0;
    bool m_failing = false; // the last connect failed: one thread at a time tries again
    Clock::time_point m_retryAt{};
    Clock::duration m_backoff{};
    Stats m_counts;

    std::condition_variable m_reaperWake;
    bool m_stopping = false;
    std::thread m_reaper;
};
