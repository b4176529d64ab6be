#pragma once

#include "CallMetrics.h"
#include "ConnectionPool.h"
#include "DatabaseConnections.h"
#include "OperatorPages.h"

/// The operator's pages of this server: readiness through a connection of the server's own
/// (the pool's, on PostgreSQL), and the metrics of the calls, the pool and the HTTP layer.
class ServerStatus : public OperatorPages {
public:
    /// pool: the PostgreSQL pool, null on SQLite.
    ServerStatus(DatabaseConnections& connections, const ConnectionPool* pool, const CallMetrics& calls)
        : m_connections(connections), m_pool(pool), m_calls(calls)
    {
    }

    bool ready(QString* why) override;
    std::string metrics(const HttpCounts& http) override;

private:
    DatabaseConnections& m_connections;
    const ConnectionPool* m_pool;
    const CallMetrics& m_calls;
};
