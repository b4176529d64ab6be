#pragma once

#include "ServerDatabase.h"

#include <atomic>
#include <chrono>
#include <unordered_map>

struct pg_conn;
struct pg_result;
struct pg_cancel;

/// A connection to a PostgreSQL server database through libpq. Each statement is prepared
/// once on the server (PQprepare) and run with its values as parameters of the protocol
/// (PQexecPrepared), so no value is ever part of the SQL text; a streamed list goes as the
/// unnamed statement, planned for its own values at each run.
class PostgresDatabase : public ServerDatabase {
public:
    /// A connect that the deadline ended while a host was still to answer.
    struct ConnectHung : DbFailure {
        ConnectHung(const QString& detail, std::string endpoint)
            : DbFailure(detail, false, {}, Kind::Unavailable), endpoint(std::move(endpoint)) {}
        std::string endpoint; // "host:port" of the host that did not answer
    };

    /// conninfo: libpq's "key=value ..." text. statementTimeoutMs > 0: the database cancels a
    /// statement that runs longer, and the connection gives up waiting a little after that
    /// (a database that stopped answering at all cancels nothing). The connect ends by the
    /// deadline (none: libpq's connect_timeout). Throws DbFailure, ConnectHung at the deadline.
    explicit PostgresDatabase(const std::string& conninfo, int statementTimeoutMs = 0,
                              std::chrono::steady_clock::time_point deadline = {});
    ~PostgresDatabase() override;

    void run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;
    /// Within boundMs, or the statement's bound when that is shorter.
    void ping(int boundMs) override;
    /// In libpq's single-row mode: each row is handed over as it arrives, so the server never
    /// holds the whole result and its first rows leave while PostgreSQL sends the rest.
    void runStreamed(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;
    /// PQcancel: the database stops the statement and answers it with an error, which the
    /// running call reads to its end, so the connection is ready for the next.
    void interrupt() override;
    void clearInterrupt() override;
    ReplicaState replicaState(int boundMs) override;
    std::string endpoint() const override { return m_endpoint; }
    bool stoppedAnswering() const override { return m_stoppedAnswering; }
    /// For a pipeline that waited on the connection itself and got nothing within the bound.
    void markStoppedAnswering() { m_stoppedAnswering = true; }

    /// The statement with its "?" placeholders numbered as PostgreSQL writes them ($1, $2...);
    /// a "?" inside a quoted literal stays as it is.
    static std::string numberedPlaceholders(const std::string& sql);

    // For a pipeline that drives the connection itself (PostgresPipelines).
    pg_conn* handle() const { return m_conn; }
    bool isPrepared(const std::string& sql) const { return m_statements.count(sql) != 0; }
    /// The name of sql's prepared statement, prepared now if it was not; only outside pipeline
    /// mode. Throws DbFailure.
    const std::string& prepared(const std::string& sql, int parameters) { return statement(sql, parameters); }
    /// libpq keeps the row-by-row mode of a streamed list (runStreamed) for the first
    /// statement of a pipeline: a statement outside one ends it. Throws DbFailure.
    void endRowByRow();
    /// How long a statement is waited for: a second past the time-out; 0 without one.
    int statementBoundMs() const { return m_statementTimeoutMs > 0 ? m_statementTimeoutMs + 1000 : 0; }
    /// The connection's last failure, as run() would throw it.
    DbFailure failure(const char* what) const;
    /// The failure of one statement whose result is an error.
    static DbFailure statementFailure(const pg_result* result, bool connectionLost = false);
    /// Whether that error ends the connection too (FATAL: a restart, an administrator).
    static bool endsSession(const pg_result* result);
    /// Whether that failure is a cancel, as by the statement time-out.
    static bool cancelled(const pg_result* result);
    /// A database that did not answer at all within boundMs.
    static DbFailure noAnswerWithin(const char* what, int boundMs);
    /// Hands every row of a result to the sink.
    static void eachRow(const pg_result* result, DbRowSink& sink);

private:
    const std::string& statement(const std::string& sql, int parameters);
    /// Sends a statement with its values bound, on a connection that is not broken: prepared
    /// once and kept, or (planEachTime) unnamed, planned anew for these values.
    void sendPrepared(const std::string& sql, const std::vector<std::string>& params, bool planEachTime = false);
    /// sql with its placeholders numbered, kept for the next time.
    const std::string& numbered(const std::string& sql);
    [[noreturn]] void fail(const char* what) const;
    /// The result of the command sent last, waited for up to boundMs (0: for ever), by default
    /// a second past the statement time-out. Throws DbFailure.
    pg_result* await(const char* what, int boundMs = -1);
    /// Waits, within the same bound, until the next result can be taken without blocking.
    void awaitInput(const char* what, int boundMs = -1);
    pg_conn* m_conn = nullptr;
    pg_cancel* m_cancel = nullptr; // made with the connection, for interrupt() from another thread
    std::atomic<bool> m_interrupted{false};
    int m_statementTimeoutMs = 0;
    bool m_broken = false; // left in the middle of a statement: no further use
    bool m_rowByRow = false; // the last statement ran row by row
    bool m_stoppedAnswering = false; // a statement went unanswered past its bound
    std::string m_endpoint;
    std::unordered_map<std::string, std::string> m_statements; // SQL -> prepared statement name
    std::unordered_map<std::string, std::string> m_numbered; // SQL -> its text for PostgreSQL, of the lists
};
