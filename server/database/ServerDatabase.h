#pragma once

#include <QString>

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
class DbFailure : public std::runtime_error {
public:
    explicit DbFailure(const QString& detail, bool connectionLost = false, const QString& userMessage = {})
        : std::runtime_error(detail.toStdString())
        , m_detail(detail)
        , m_userMessage(userMessage)
        , m_connectionLost(connectionLost)
    {
    }
    const QString& detail() const { return m_detail; }
    const QString& userMessage() const { return m_userMessage; }
    bool connectionLost() const { return m_connectionLost; }

private:
    QString m_detail;
    QString m_userMessage;
    bool m_connectionLost;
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
};
