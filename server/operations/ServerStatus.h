#pragma once

#include "CallMetrics.h"
#include "ConnectionPool.h"
#include "DatabaseConnections.h"
#include "OperatorPages.h"

#include <atomic>

/// The operator's pages of this server: readiness through a connection of the server's own
/// (the pool's, on PostgreSQL), answered within 2 s whatever the database does, and the
/// metrics of the process, the calls, the pool, the database and the HTTP layer.
class ServerStatus : public OperatorPages {
public:
    /// pool: the PostgreSQL pool, null on SQLite. maxReplayLagMs > 0: a server whose database
    /// is a standby that far behind its primary is not ready.
    ServerStatus(DatabaseConnections& connections, const ConnectionPool* pool, const CallMetrics& calls, int maxReplayLagMs = 0)
        : m_connections(connections), m_pool(pool), m_calls(calls), m_maxReplayLagMs(maxReplayLagMs)
    {
    }

    bool ready(QString* why) override;
    std::string metrics(const HttpCounts& http) override;

private:
    enum Role { Unknown, Primary, Standby };

    DatabaseConnections& m_connections;
    const ConnectionPool* m_pool;
    const CallMetrics& m_calls;
    const int m_maxReplayLagMs;
    std::atomic<int> m_role{Unknown}; // as the last readiness check found it
    std::atomic<long long> m_lagMs{0};
};
