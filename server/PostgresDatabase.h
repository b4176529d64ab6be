#pragma once

#include "ServerDatabase.h"

#include <unordered_map>

struct pg_conn;
struct pg_result;

/// A connection to a PostgreSQL server database through libpq. Each statement is prepared
/// once on the server (PQprepare) and run with its values as parameters of the protocol
/// (PQexecPrepared), so no value is ever part of the SQL text.
class PostgresDatabase : public ServerDatabase {
public:
    /// conninfo: libpq's "key=value ..." text. statementTimeoutMs > 0: the database cancels a
    /// statement that runs longer, and the connection gives up waiting a little after that
    /// (a database that stopped answering at all cancels nothing). Throws DbFailure.
    explicit PostgresDatabase(const std::string& conninfo, int statementTimeoutMs = 0);
    ~PostgresDatabase() override;

    void run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;
    /// Within boundMs, or the statement's bound when that is shorter.
    void ping(int boundMs) override;
    /// In libpq's single-row mode: each row is handed over as it arrives, so the server never
    /// holds the whole result and its first rows leave while PostgreSQL sends the rest.
    void runStreamed(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;

    /// The statement with its "?" placeholders numbered as PostgreSQL writes them ($1, $2...);
    /// a "?" inside a quoted literal stays as it is.
    static std::string numberedPlaceholders(const std::string& sql);

private:
    const std::string& statement(const std::string& sql, int parameters);
    /// Sends a prepared statement with its values bound, on a connection that is not broken.
    void sendPrepared(const std::string& sql, const std::vector<std::string>& params);
    [[noreturn]] void fail(const char* what) const;
    /// The result of the command sent last, waited for up to boundMs (0: for ever), by default
    /// a second past the statement time-out. Throws DbFailure.
    pg_result* await(const char* what, int boundMs = -1);
    /// Waits, within the same bound, until the next result can be taken without blocking.
    void awaitInput(const char* what, int boundMs = -1);
    /// How long a statement is waited for: a second past the time-out; 0 without one.
    int statementBoundMs() const { return m_statementTimeoutMs > 0 ? m_statementTimeoutMs + 1000 : 0; }

    pg_conn* m_conn = nullptr;
    int m_statementTimeoutMs = 0;
    bool m_broken = false; // left in the middle of a statement: no further use
    std::unordered_map<std::string, std::string> m_statements; // SQL -> prepared statement name
};
