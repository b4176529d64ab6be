/*
 * Runs libpq's pipeline mode on a connection that a PostgresDatabase owns, keeping only the state
 * of the current send and the current result. Statements are prepared before enterPipeline(); then
 * send() and endGroup() queue work, flush() and wait() move the bytes, and nextResult() turns each
 * PGresult into a PipelineResult. The rows it hands out are views into the result held here, so
 * they last until the next nextResult() or leavePipeline().
 */
#include "PostgresPipelineConnection.h"

#include "PostgresDatabase.h"

#include <libpq-fe.h>

#include <cerrno>
#include <poll.h>

namespace {

// Borrows the result without owning it, so it must not be used once that result is cleared.
class ResultRows : public DbRows {
public:
    explicit ResultRows(const PGresult* result) : m_result(result) {}
    void each(DbRowSink& sink) const override { PostgresDatabase::eachRow(m_result, sink); }

private:
    const PGresult* m_result;
};

} // namespace

void PostgresPipelineConnection::ResultDeleter::operator()(pg_result* r) const
{
    PQclear(r);
}

PostgresPipelineConnection::PostgresPipelineConnection(PostgresDatabase& db) : m_db(db) {}

PostgresPipelineConnection::~PostgresPipelineConnection() = default;

bool PostgresPipelineConnection::isPrepared(const std::string& sql) const
{
    return m_db.isPrepared(sql);
}

void PostgresPipelineConnection::prepare(const std::string& sql, int parameters)
{
    m_db.prepared(sql, parameters);
}

void PostgresPipelineConnection::enterPipeline()
{
    // Runs first because it may send a simple query and wait for its answer, which pipeline mode
    // does not allow.
    m_db.endRowByRow();
    if (PQsetnonblocking(m_db.handle(), 1) != 0 || PQenterPipelineMode(m_db.handle()) != 1)
        throw failure();
    m_inPipeline = true;
}

void PostgresPipelineConnection::leavePipeline()
{
    m_rows.reset();
    m_result.reset();
    if (m_inPipeline)
        PQexitPipelineMode(m_db.handle());
    m_inPipeline = false;
    // Back to blocking sends: PostgresDatabase polls for input only and does not wait for the
    // socket to become writable.
    PQsetnonblocking(m_db.handle(), 0);
}

bool PostgresPipelineConnection::send(const std::string& sql, const std::vector<std::string>& values)
{
    m_values.clear();
    m_lengths.clear();
    for (const std::string& v : values) {
        m_values.push_back(v.c_str());
        m_lengths.push_back(int(v.size()));
    }
    const int count = int(values.size());
    // The name must already be known here, since preparing would wait for an answer in the middle
    // of the pipeline. libpq copies the values into its own buffer, so the pointers matter only
    // during this call.
    return PQsendQueryPrepared(m_db.handle(), m_db.prepared(sql, count).c_str(), count, m_values.data(), m_lengths.data(), nullptr, 0) == 1;
}

bool PostgresPipelineConnection::endGroup()
{
    return PQpipelineSync(m_db.handle()) == 1;
}

// 0 when everything is written, 1 when some is left for a writable socket, -1 on failure.
int PostgresPipelineConnection::flush()
{
    return PQflush(m_db.handle());
}

PipelineConnection::Readiness PostgresPipelineConnection::wait(bool writing, int ms)
{
    // Input is watched even while writing: a database blocked on sending its answers may stop
    // reading ours.
    pollfd watch{PQsocket(m_db.handle()), short(POLLIN | (writing ? POLLOUT : 0)), 0};
    const int ready = ::poll(&watch, 1, ms);
    Readiness r;
    // A signal (EINTR) leaves all three flags false, so the caller just waits again.
    r.failed = ready < 0 && errno != EINTR;
    r.timedOut = ready == 0;
    r.writable = ready > 0 && (watch.revents & POLLOUT);
    return r;
}

bool PostgresPipelineConnection::consumeInput()
{
    return PQconsumeInput(m_db.handle()) == 1;
}

bool PostgresPipelineConnection::resultReady()
{
    return !PQisBusy(m_db.handle());
}

PipelineResult PostgresPipelineConnection::nextResult()
{
    // The view goes before the result it points into.
    m_rows.reset();
    m_result.reset(PQgetResult(m_db.handle()));
    PipelineResult out;
    if (!m_result)
        return out; // End
    switch (PQresultStatus(m_result.get())) {
    case PGRES_PIPELINE_SYNC:
        out.kind = PipelineResult::Kind::GroupEnd;
        break;
    case PGRES_TUPLES_OK:
        out.kind = PipelineResult::Kind::Rows;
        m_rows = std::make_unique<ResultRows>(m_result.get());
        out.rows = m_rows.get();
        break;
    case PGRES_PIPELINE_ABORTED:
        out.kind = PipelineResult::Kind::Skipped;
        break;
    default:
        out.kind = PipelineResult::Kind::Failed;
        // A backend that ends says so as the statement's error: that is the connection's
        // failure, not the statement's.
        out.endsSession = !isOk() || PostgresDatabase::endsSession(m_result.get());
        out.failure = PostgresDatabase::statementFailure(m_result.get(), out.endsSession);
        out.cancelled = PostgresDatabase::cancelled(m_result.get());
        break;
    }
    return out;
}

bool PostgresPipelineConnection::isOk() const
{
    return PQstatus(m_db.handle()) == CONNECTION_OK;
}

DbFailure PostgresPipelineConnection::failure() const
{
    return m_db.failure("consultar");
}

int PostgresPipelineConnection::statementBoundMs() const
{
    return m_db.statementBoundMs();
}

void PostgresPipelineConnection::markStoppedAnswering()
{
    m_db.markStoppedAnswering();
}
