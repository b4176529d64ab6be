#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// A failure of the server database: it could not be opened or a statement failed. The
/// detail is the database's own text, for the log; the user gets a message of the method.
/// connectionLost: the connection itself is gone (a restarted PostgreSQL), so the same
/// statement may work on a fresh one; a busy or broken file is not worth a second try.
/// userMessage: what the user is told when the cause is known (every connection busy, the
/// database away, a statement that took too long); empty for the method's general message.
/// kind: what an operator counts it as.
class DbFailure : public std::runtime_error {
public:
    enum class Kind {
        Other, // the statement failed
        Unavailable, // the database refused or lost the connection
        PoolFull, // every connection of the pool stayed busy
        TimedOut, // the statement time-out, or a database that stopped answering
    };

    explicit DbFailure(const QString& detail, bool connectionLost = false, const QString& userMessage = {}, Kind kind = Kind::Other)
        : std::runtime_error(detail.toStdString())
        , m_detail(detail)
        , m_userMessage(userMessage)
        , m_connectionLost(connectionLost)
        , m_kind(kind == Kind::Other && connectionLost ? Kind::Unavailable : kind)
    {
    }
    const QString& detail() const { return m_detail; }
    const QString& userMessage() const { return m_userMessage; }
    bool connectionLost() const { return m_connectionLost; }
    Kind kind() const { return m_kind; }

private:
    QString m_detail;
    QString m_userMessage;
    bool m_connectionLost;
    Kind m_kind;
};

/// What a standby-backed connection says of its database, for the readiness check.
struct ReplicaState {
    bool standby = false;
    /// How far the standby's replay is behind what it has to replay, in seconds; 0 on a
    /// primary and on a standby that has replayed all it received from a live primary.
    double lagSeconds = 0;
};

/// The current row of a running statement, read column by column in the database's own form:
/// text as the database holds it (UTF-8), numbers as the database's own numbers.
class DbRow {
public:
    virtual ~DbRow() = default;
    virtual bool isNull(int column) const = 0;
    /// The column's text; valid until the next row.
    virtual std::string_view text(int column) const = 0;
    /// The column as a number; false when its text is no number.
    virtual bool number(int column, double* value) const = 0;
};

/// Takes the rows of a statement as the database produces them, without copying them first.
class DbRowSink {
public:
    virtual ~DbRowSink() = default;
    virtual void row(const DbRow& row) = 0;
};

/// The rows of a statement that has run, handed to a sink when asked.
class DbRows {
public:
    virtual ~DbRows() = default;
    virtual void each(DbRowSink& sink) const = 0;
};

/// One open connection to the server database, used by one thread only. Statements are
/// prepared on their first use and kept for the connection's life, so a call costs a bind and
/// the steps, not a parse and plan. Values are always bound through the engine's own parameter
/// protocol; the SQL text writes them as "?".
class ServerDatabase {
public:
    virtual ~ServerDatabase() = default;

    /// Runs a read-only statement with its text parameters and hands every row to the sink.
    /// Throws DbFailure.
    virtual void run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) = 0;

    /// The same for a statement whose rows go out as they come (a long list): an engine that
    /// would otherwise gather the whole result first hands each row over as it arrives.
    virtual void runStreamed(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink)
    {
        run(sql, params, sink);
    }

    /// Stops the statement running on this connection as soon as the engine can (a client
    /// that hung up): it fails with a DbFailure, and the connection stays good for the next
    /// call. Safe from another thread while the owner runs a statement; until clearInterrupt()
    /// the next statement fails at once as well.
    virtual void interrupt() {}
    /// The interrupt is over: the owner's next statement runs.
    virtual void clearInterrupt() {}

    /// False when the connection reads what the configuration no longer names (a database file
    /// replaced or deleted), so that it must be opened again.
    virtual bool isCurrent() { return true; }

    /// Checks that the database answers a trivial statement within boundMs, for the readiness
    /// page: a load balancer wants its answer in a couple of seconds, whatever a call may take.
    /// Throws DbFailure.
    virtual void ping(int boundMs)
    {
        (void)boundMs; // a local file answers at once
        struct Discard : DbRowSink {
            void row(const DbRow&) override {}
        } rows;
        run("SELECT 1", {}, rows);
    }

    /// Whether the database is a standby and how far behind, within boundMs. Throws DbFailure.
    virtual ReplicaState replicaState(int boundMs)
    {
        ping(boundMs);
        return {};
    }

    /// The host and port the connection reached ("host:port"); empty for a file.
    virtual std::string endpoint() const { return {}; }

    /// True once the database left a statement unanswered past its bound: the others of the
    /// same host would wait as long.
    virtual bool stoppedAnswering() const { return false; }

    /// When the connection was opened, for the pool's maximum lifetime.
    std::chrono::steady_clock::time_point openedAt() const { return m_openedAt; }

private:
    std::chrono::steady_clock::time_point m_openedAt = std::chrono::steady_clock::now();
};
