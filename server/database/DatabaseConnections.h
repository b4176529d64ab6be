#pragma once

#include "DatabaseConfig.h"
#include "ServerDatabase.h"

#include <chrono>

/// Where a call takes its database connection from: one per thread (SQLite, a file inside this
/// process) or a bounded pool that the threads share (PostgreSQL, whose connections are counted
/// against the database's max_connections by every server that uses it).
class DatabaseConnections {
public:
    virtual ~DatabaseConnections() = default;

    /// A connection for one call, used by the calling thread alone until it is given back.
    /// Throws DbFailure when none can be had. *fresh tells whether it was opened just now.
    virtual ServerDatabase& acquire(bool* fresh) = 0;
    /// The same, waiting and connecting no longer than bound (the readiness check's answer
    /// is wanted within it, whatever a call may wait).
    virtual ServerDatabase& acquireWithin(bool* fresh, std::chrono::milliseconds bound)
    {
        (void)bound;
        return acquire(fresh);
    }
    /// Gives the connection back. broken: close it (after a failure it may be unusable), so
    /// that a later call opens a fresh one.
    virtual void release(ServerDatabase& db, bool broken) = 0;

    virtual const DatabaseConfig& config() const = 0;

    /// A connection held for one call; given back when the lease ends.
    class Lease {
    public:
        explicit Lease(DatabaseConnections& from) : m_from(from), m_db(&from.acquire(&m_fresh)) {}
        Lease(DatabaseConnections& from, std::chrono::milliseconds bound) : m_from(from), m_db(&from.acquireWithin(&m_fresh, bound)) {}
        ~Lease() { m_from.release(*m_db, m_broken); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        ServerDatabase& db() const { return *m_db; }
        bool fresh() const { return m_fresh; }
        /// The connection failed: it is closed when given back.
        void setBroken() { m_broken = true; }

    private:
        DatabaseConnections& m_from;
        bool m_fresh = false;
        ServerDatabase* m_db;
        bool m_broken = false;
    };
};
