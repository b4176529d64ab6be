#pragma once

#include "DatabaseConnections.h"
#include "SqliteHeldReads.h"

#include <memory>

/// One connection to the server database per server thread, for SQLite. A connection, and the
/// statements it has prepared, belong to the thread that opened it, so no lock is ever taken
/// around a query; each thread opens its own on first use and closes it when the thread ends.
/// The server's threads are bounded, and so is the number of connections.
///
/// A connection keeps its read transaction open across the calls of its thread, up to
/// SqliteDatabase::readHold (see there): a thread's calls then share one file lock instead of
/// taking and dropping it each.
class ThreadConnections : public DatabaseConnections {
public:
    explicit ThreadConnections(const DatabaseConfig& config);

    ServerDatabase& acquire(bool* fresh) override;
    void release(ServerDatabase& db, bool broken) override;
    const DatabaseConfig& config() const override { return m_config; }

private:
    DatabaseConfig m_config;
    // Shared with the connections: a thread's connection may close after this object.
    std::shared_ptr<SqliteHeldReads> m_reads;
};
