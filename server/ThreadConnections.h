#pragma once

#include "DatabaseConfig.h"
#include "ServerDatabase.h"

/// One connection to the server database per server thread. A connection, and the statements
/// it has prepared, belong to the thread that opened it, so no lock is ever taken around a
/// query; each thread opens its own on first use and closes it when the thread ends. The
/// server's pool is bounded, and so is the number of connections.
class ThreadConnections {
public:
    explicit ThreadConnections(const DatabaseConfig& config) : m_config(config) {}

    /// The calling thread's open connection. Throws DbFailure when it cannot be opened.
    /// *fresh tells whether it was opened just now.
    ServerDatabase& get(bool* fresh = nullptr);

    /// Drops the calling thread's connection, so that the next call opens a fresh one: after a
    /// failure the old one may be broken (a restarted PostgreSQL, a replaced file).
    void discard();

    const DatabaseConfig& config() const { return m_config; }

private:
    DatabaseConfig m_config;
};
