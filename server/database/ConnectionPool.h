#pragma once

#include "DatabaseConnections.h"
#include "HostsAside.h"

#include <array>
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
///
/// A connection lives at most `maxLifetime`, so that after a failover (a standby back, a
/// primary moved) the pool's connections go where the URL's list now leads. A host that leaves
/// a statement unanswered is set aside (HostsAside) and the pool's idle connections to it are
/// closed: the next calls go to the next host of the list at once.
class ConnectionPool : public DatabaseConnections {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        int size = 10;
        std::chrono::milliseconds wait{5000};
        std::chrono::milliseconds idle{60000}; // an idle connection is closed after this
        std::chrono::milliseconds backoffFirst{100};
        std::chrono::milliseconds backoffMost{5000};
        std::chrono::milliseconds maxLifetime{0}; // 0: for ever
    };

    /// The upper bounds, in seconds, of the buckets of the waits for a connection.
    static constexpr std::array<double, 10> waitBounds = {0.0001, 0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 2.5, 5};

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
        unsigned long long closedAged = 0; // past the maximum lifetime
        /// The waits of the calls for a connection: per bucket of waitBounds (the last: beyond),
        /// their sum and count.
        std::array<unsigned long long, waitBounds.size() + 1> waits{};
        double waitSeconds = 0;
        unsigned long long waitCount = 0;
    };

    ConnectionPool(const DatabaseConfig& config, const Options& options);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    ServerDatabase& acquire(bool* fresh) override;
    ServerDatabase& acquireWithin(bool* fresh, std::chrono::milliseconds bound) override;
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

    ServerDatabase& take(bool* fresh, Clock::time_point waitUntil, Clock::time_point connectBy);
    ServerDatabase& open(std::unique_lock<std::mutex>& lock, bool* fresh, Clock::time_point connectBy);
    void recordWait(Clock::duration waited);
    bool aged(const ServerDatabase& db, Clock::time_point now) const;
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
    HostsAside m_aside;

    std::condition_variable m_reaperWake;
    bool m_stopping = false;
    std::thread m_reaper;
};
