#pragma once

#include "DatabaseConnections.h"

/// One connection to the server database per server thread, for SQLite. A connection, and the
/// statements it has prepared, belong to the thread that opened it, so no lock is ever taken
/// around a query; each thread opens its own on first use and closes it when the thread ends.
/// The server's threads are bounded, and so is the number of connections.
class ThreadConnections : public DatabaseConnections {
public:
    explicit ThreadConnections(const DatabaseConfig& config) : m_config(config) {}

    ServerDatabase& acquire(bool* fresh) override;
    void release(ServerDatabase& db, bool broken) override;
    const DatabaseConfig& config() const override { return m_config; }

private:
    DatabaseConfig m_config;
};
