#include "PostgresDatabase.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <memory>

namespace {

class PostgresRow : public DbRow {
public:
    explicit PostgresRow(const PGresult* result) : m_result(result) {}
    void moveTo(int row) { m_row = row; }
    void take(const PGresult* result)
    {
        m_result = result;
        m_row = 0;
    }

    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }

    std::string_view text(int column) const override
    {
        return std::string_view(PQgetvalue(m_result, m_row, column), size_t(PQgetlength(m_result, m_row, column)));
    }

    bool number(int column, double* value) const override
    {
        const std::string_view t = text(column);
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *value);
        return ec == std::errc() && end == t.data() + t.size();
    }

private:
    const PGresult* m_result;
    int m_row = 0;
};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

} // namespace

namespace {

std::string endpointOf(const PGconn* conn)
{
    const char* host = PQhost(conn);
    const char* port = PQport(conn);
    return std::string(host ? host : "") + ':' + (port ? port : "");
}

/// libpq's connect driven by hand, so that it ends by the deadline: a host whose port takes
/// the connect and never answers (a frozen machine) would hold a blocking connect for the
/// whole connect_timeout, on every host of the list in turn.
PGconn* connectBy(const std::string& conninfo, std::chrono::steady_clock::time_point deadline)
{
    PGconn* conn = PQconnectStart(conninfo.c_str());
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return conn;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            const std::string endpoint = endpointOf(conn);
            PQfinish(conn);
            throw PostgresDatabase::ConnectHung(QStringLiteral("conectar: %1 não respondeu a tempo").arg(QString::fromStdString(endpoint)),
                                                endpoint);
        }
        pollfd watch{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&watch, 1, int(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0)
            state = PQconnectPoll(conn);
    }
    return conn;
}

} // namespace

PostgresDatabase::PostgresDatabase(const std::string& conninfo, int statementTimeoutMs, std::chrono::steady_clock::time_point deadline)
    : m_statementTimeoutMs(statementTimeoutMs)
{
    m_conn = deadline == std::chrono::steady_clock::time_point{} ? PQconnectdb(conninfo.c_str()) : connectBy(conninfo, deadline);
    if (!m_conn)
        throw DbFailure(QStringLiteral("memória insuficiente para conectar"), false, {}, DbFailure::Kind::Unavailable);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString detail = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbFailure(detail.isEmpty() ? QStringLiteral("o banco não abriu") : detail, false, {}, DbFailure::Kind::Unavailable);
    }
    m_endpoint = endpointOf(m_conn);
    // The texts travel as UTF-8 whatever the database's default.
    PQsetClientEncoding(m_conn, "UTF8");
    // A long list costs more than jit_above_cost: compiling its plan held its first row back
    // some 20 ms, and the whole list took longer with it than without. A server that does not
    // know the setting has no JIT either.
    PQclear(PQexec(m_conn, "SET jit = off"));
    if (m_statementTimeoutMs > 0) {
        const std::string set = "SET statement_timeout = " + std::to_string(m_statementTimeoutMs);
        const Result done(PQexec(m_conn, set.c_str()));
        if (!done || PQresultStatus(done.get()) != PGRES_COMMAND_OK) {
            const QString detail = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
            PQfinish(m_conn);
            m_conn = nullptr;
            throw DbFailure(detail);
        }
    }
    m_cancel = PQgetCancel(m_conn);
}

void PostgresDatabase::interrupt()
{
    m_interrupted.store(true, std::memory_order_release);
    if (m_cancel) {
        char ignored[256];
        PQcancel(m_cancel, ignored, int(sizeof ignored));
    }
}

void PostgresDatabase::clearInterrupt()
{
    m_interrupted.store(false, std::memory_order_release);
}

void PostgresDatabase::awaitInput(const char* what, int boundMs)
{
    // The database cancels a statement at its statement_timeout; a database that is stopped or
    // cut off answers nothing at all, so the wait ends on its own a second after that.
    const auto bound = std::chrono::milliseconds(boundMs >= 0 ? boundMs : statementBoundMs());
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (PQisBusy(m_conn)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (bound.count() > 0 && left.count() <= 0) {
            m_broken = true;
            m_stoppedAnswering = true;
            throw noAnswerWithin(what, int(bound.count()));
        }
        pollfd watch{PQsocket(m_conn), POLLIN, 0};
        const int ready = ::poll(&watch, 1, bound.count() > 0 ? int(left.count()) : -1);
        if (ready < 0 && errno != EINTR)
            fail(what);
        if (ready > 0 && !PQconsumeInput(m_conn))
            fail(what);
    }
}

PGresult* PostgresDatabase::await(const char* what, int boundMs)
{
    awaitInput(what, boundMs);
    PGresult* first = PQgetResult(m_conn);
    // A command sent with PQsend* ends with a null result; what follows the first is drained.
    while (PGresult* more = PQgetResult(m_conn))
        PQclear(more);
    return first;
}

PostgresDatabase::~PostgresDatabase()
{
    if (m_cancel)
        PQfreeCancel(m_cancel);
    PQfinish(m_conn);
}

namespace {

QString timedOut()
{
    return QStringLiteral("O banco de dados do servidor não respondeu a tempo; tente novamente em instantes.");
}

/// What the user is told of a failure whose text is the database's own.
QString userMessageOf(const QString& detail)
{
    // 57014: cancelled by the statement time-out.
    return detail.contains(QLatin1String("statement timeout")) ? timedOut() : QString();
}

DbFailure::Kind kindOf(const QString& detail, bool connectionLost)
{
    if (detail.contains(QLatin1String("statement timeout")))
        return DbFailure::Kind::TimedOut;
    return connectionLost ? DbFailure::Kind::Unavailable : DbFailure::Kind::Other;
}

} // namespace

DbFailure PostgresDatabase::failure(const char* what) const
{
    const QString detail = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    const bool lost = PQstatus(m_conn) != CONNECTION_OK;
    return DbFailure(QStringLiteral("%1: %2").arg(QLatin1String(what), detail), lost, userMessageOf(detail), kindOf(detail, lost));
}

void PostgresDatabase::fail(const char* what) const
{
    throw failure(what);
}

DbFailure PostgresDatabase::statementFailure(const pg_result* result, bool connectionLost)
{
    const QString detail = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    return DbFailure(QStringLiteral("consultar: %1").arg(detail), connectionLost, userMessageOf(detail),
                     kindOf(detail, connectionLost));
}

bool PostgresDatabase::endsSession(const pg_result* result)
{
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    return severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC");
}

bool PostgresDatabase::cancelled(const pg_result* result)
{
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && std::string_view(state) == "57014";
}

DbFailure PostgresDatabase::noAnswerWithin(const char* what, int boundMs)
{
    return DbFailure(QStringLiteral("%1: o banco não respondeu em %2 ms").arg(QLatin1String(what)).arg(boundMs), false, timedOut(),
                     DbFailure::Kind::TimedOut);
}

void PostgresDatabase::eachRow(const pg_result* result, DbRowSink& sink)
{
    PostgresRow row(result);
    for (int r = 0, rows = PQntuples(result); r < rows; ++r) {
        row.moveTo(r);
        sink.row(row);
    }
}

std::string PostgresDatabase::numberedPlaceholders(const std::string& sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    bool quoted = false;
    for (const char c : sql) {
        if (c == '\'')
            quoted = !quoted; // a doubled quote flips twice and stays inside
        if (c == '?' && !quoted) {
            out.push_back('$');
            out.append(std::to_string(next++));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

const std::string& PostgresDatabase::statement(const std::string& sql, int parameters)
{
    const auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    const std::string name = "s" + std::to_string(m_statements.size() + 1);
    if (!PQsendPrepare(m_conn, name.c_str(), numberedPlaceholders(sql).c_str(), parameters, nullptr))
        fail("preparar");
    const Result prepared(await("preparar"));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        fail("preparar");
    return m_statements.emplace(sql, name).first->second;
}

void PostgresDatabase::sendPrepared(const std::string& sql, const std::vector<std::string>& params, bool planEachTime)
{
    // An interrupt that came before the statement went out: a cancel reaches only one that runs.
    if (m_interrupted.load(std::memory_order_acquire))
        throw DbFailure(QStringLiteral("consultar: interrompido"));
    if (m_broken)
        throw DbFailure(QStringLiteral("a conexão ficou no meio de uma consulta"), true);
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const std::string& p : params) {
        values.push_back(p.c_str());
        lengths.push_back(int(p.size()));
    }
    const int count = int(params.size());
    // The unnamed statement is planned for the values it is bound with, every time: a named
    // one switches to a generic plan from its sixth run on.
    const bool sent = planEachTime
                          ? PQsendQueryParams(m_conn, numbered(sql).c_str(), count, nullptr, values.data(), lengths.data(), nullptr, 0)
                          : PQsendQueryPrepared(m_conn, statement(sql, count).c_str(), count, values.data(), lengths.data(), nullptr, 0);
    if (!sent)
        fail("consultar");
}

const std::string& PostgresDatabase::numbered(const std::string& sql)
{
    const auto found = m_numbered.find(sql);
    if (found != m_numbered.end())
        return found->second;
    return m_numbered.emplace(sql, numberedPlaceholders(sql)).first->second;
}

void PostgresDatabase::run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink)
{
    sendPrepared(sql, params);
    const Result result(await("consultar"));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        fail("consultar");
    eachRow(result.get(), sink);
}

void PostgresDatabase::endRowByRow()
{
    if (!m_rowByRow)
        return;
    if (!PQsendQuery(m_conn, ""))
        fail("consultar");
    const Result done(await("consultar"));
    if (!done || PQresultStatus(done.get()) != PGRES_EMPTY_QUERY)
        fail("consultar");
    m_rowByRow = false;
}

void PostgresDatabase::ping(int boundMs)
{
    if (m_broken)
        throw DbFailure(QStringLiteral("a conexão ficou no meio de uma consulta"), true);
    const int statement = statementBoundMs();
    if (!PQsendQuery(m_conn, "SELECT 1"))
        fail("verificar");
    const Result result(await("verificar", statement > 0 ? std::min(boundMs, statement) : boundMs));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        fail("verificar");
}

ReplicaState PostgresDatabase::replicaState(int boundMs)
{
    if (m_broken)
        throw DbFailure(QStringLiteral("a conexão ficou no meio de uma consulta"), true);
    // A standby that has replayed all it received, from a primary that still sends, is not
    // behind however old its last transaction is (a quiet primary); otherwise it is as far
    // behind as the last transaction it replayed.
    static const char* const sql =
        "SELECT pg_is_in_recovery(), CASE WHEN NOT pg_is_in_recovery() THEN 0"
        " WHEN pg_last_wal_receive_lsn() = pg_last_wal_replay_lsn() AND EXISTS (SELECT 1 FROM pg_stat_wal_receiver) THEN 0"
        " ELSE COALESCE(EXTRACT(EPOCH FROM clock_timestamp() - pg_last_xact_replay_timestamp()), 0) END";
    const int statement = statementBoundMs();
    if (!PQsendQuery(m_conn, sql))
        fail("verificar");
    const Result result(await("verificar", statement > 0 ? std::min(boundMs, statement) : boundMs));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        fail("verificar");
    ReplicaState state;
    state.standby = std::string_view(PQgetvalue(result.get(), 0, 0)) == "t";
    state.lagSeconds = std::strtod(PQgetvalue(result.get(), 0, 1), nullptr);
    return state;
}

void PostgresDatabase::runStreamed(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink)
{
    // A list's plan depends on its values (the branch, the period): the generic plan a
    // prepared statement takes after five runs sorts the whole branch before its first row.
    sendPrepared(sql, params, true);
    PQsetSingleRowMode(m_conn); // refused only when the query is already gone: then it runs whole
    m_rowByRow = true;
    // Every result of the query is read to its end, whatever happens, so that the connection
    // is ready for the next statement; a sink that gives up (the client gone) cancels it.
    // Each result is waited for as a statement is: a database that stopped sending in the
    // middle of the rows is given up as one that never began.
    auto drain = [this] {
        try {
            for (;;) {
                awaitInput("consultar");
                PGresult* rest = PQgetResult(m_conn);
                if (!rest)
                    break;
                PQclear(rest);
            }
        } catch (const DbFailure&) {
            m_broken = true; // left in the middle: closed when given back
        }
    };
    PostgresRow row(nullptr);
    bool failed = false;
    QString error;
    try {
        for (;;) {
            awaitInput("consultar");
            PGresult* next = PQgetResult(m_conn);
            if (!next)
                break;
            const Result result(next);
            switch (PQresultStatus(next)) {
            case PGRES_SINGLE_TUPLE:
            case PGRES_TUPLES_OK:
                if (failed)
                    break;
                row.take(next);
                for (int r = 0, rows = PQntuples(next); r < rows; ++r) {
                    row.moveTo(r);
                    sink.row(row);
                }
                break;
            default:
                if (!failed)
                    error = QString::fromUtf8(PQresultErrorMessage(next)).trimmed();
                failed = true;
                break;
            }
        }
    } catch (...) {
        if (m_broken) // the database stopped answering: nothing to cancel or drain
            throw;
        if (PGcancel* cancel = PQgetCancel(m_conn)) {
            char ignored[256];
            PQcancel(cancel, ignored, int(sizeof ignored));
            PQfreeCancel(cancel);
        }
        drain();
        throw;
    }
    if (failed)
        throw DbFailure(QStringLiteral("consultar: %1").arg(error), PQstatus(m_conn) != CONNECTION_OK);
}
