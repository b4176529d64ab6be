#include "PostgresPipelines.h"

#include "Log.h"
#include "PostgresDatabase.h"

#include <libpq-fe.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <poll.h>

namespace {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class ResultRows : public DbRows {
public:
    explicit ResultRows(const PGresult* result) : m_result(result) {}
    void each(DbRowSink& sink) const override { PostgresDatabase::eachRow(m_result, sink); }

private:
    const PGresult* m_result;
};

/// What the database was sent, in order: a statement, or the end of a group (a Sync).
struct Sent {
    bool sync = false;
    std::unique_ptr<QueuedStatement> statement; // null once settled
    bool answered = false;
    bool aborted = false; // skipped, because a statement before it in its group failed
    bool cancelled = false; // its failure is a cancel (the statement time-out)
    std::optional<DbFailure> failure;
};

} // namespace

PostgresPipelines::PostgresPipelines(DatabaseConnections& connections, int count)
    : m_connections(connections)
{
    for (int k = 0; k < std::max(1, count); ++k) {
        m_pipelines.push_back(std::make_unique<Pipeline>());
        Pipeline& pipeline = *m_pipelines.back();
        pipeline.thread = std::thread([this, &pipeline] { serve(pipeline); });
    }
}

PostgresPipelines::~PostgresPipelines()
{
    for (auto& pipeline : m_pipelines) {
        {
            const std::lock_guard<std::mutex> lock(pipeline->mutex);
            pipeline->stopping = true;
        }
        pipeline->wake.notify_one();
    }
    for (auto& pipeline : m_pipelines)
        pipeline->thread.join();
}

void PostgresPipelines::run(std::unique_ptr<QueuedStatement> statement)
{
    Pipeline& pipeline = *m_pipelines[m_next.fetch_add(1, std::memory_order_relaxed) % m_pipelines.size()];
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(pipeline.mutex);
        pipeline.queue.push_back(std::move(statement));
        // A pipeline that waits for the database takes the statement up with the results it
        // reads next, together with whatever else came meanwhile: waking it for each one would
        // cost what the pipeline saves.
        wake = std::exchange(pipeline.idle, false);
    }
    if (wake)
        pipeline.wake.notify_one();
}

PostgresPipelines::Queue PostgresPipelines::take(Pipeline& pipeline, bool wait)
{
    std::unique_lock<std::mutex> lock(pipeline.mutex);
    while (wait && pipeline.queue.empty() && !pipeline.stopping) {
        pipeline.idle = true;
        pipeline.wake.wait(lock);
    }
    pipeline.idle = false;
    Queue taken;
    taken.swap(pipeline.queue);
    return taken;
}

void PostgresPipelines::failAll(Queue& statements, const DbFailure& failure)
{
    for (auto& statement : statements)
        statement->fail(failure);
    statements.clear();
}

void PostgresPipelines::serve(Pipeline& pipeline)
{
    for (;;) {
        Queue pending = take(pipeline, true);
        if (pending.empty())
            return; // stopping, and nothing left
        try {
            DatabaseConnections::Lease lease(m_connections);
            if (!drive(pipeline, static_cast<PostgresDatabase&>(lease.db()), lease.fresh(), pending))
                lease.setBroken();
        } catch (const DbFailure& failure) {
            // No connection to be had (every one busy, or the database away): what waits now
            // gets the failure, as a call that waited for a connection would.
            failAll(pending, failure);
            Queue rest = take(pipeline, false);
            failAll(rest, failure);
        }
    }
}

bool PostgresPipelines::drive(Pipeline& pipeline, PostgresDatabase& db, bool fresh, Queue& pending)
{
    pg_conn* conn = db.handle();
    // A connection opened for this lease that fails at once says the database fails; one that
    // has answered before may just have outlived its server, and its statements get a second try.
    bool proven = !fresh;
    std::deque<Sent> sent;
    Queue waiting; // not prepared here yet, held back while others are in flight
    bool inPipeline = false;
    const int boundMs = db.statementBoundMs();
    auto progress = Clock::now();

    auto leavePipeline = [&] {
        if (inPipeline)
            PQexitPipelineMode(conn);
        inPipeline = false;
        PQsetnonblocking(conn, 0);
    };
    // The connection is gone or stuck: what it holds is failed or queued again.
    auto connectionFailed = [&](const DbFailure& failure) {
        Queue again;
        for (Sent& s : sent) {
            if (s.sync || !s.statement || s.answered)
                continue;
            // A kept connection that died spends no try: after a restart the pool may hold
            // several. One opened for the statement gets it one more.
            if (proven && failure.connectionLost() && (!fresh || !s.statement->m_retried)) {
                s.statement->m_retried = s.statement->m_retried || fresh;
                again.push_back(std::move(s.statement));
            } else {
                s.statement->fail(failure);
            }
        }
        for (Queue* unsent : {&pending, &waiting}) {
            for (auto& statement : *unsent)
                again.push_back(std::move(statement));
            unsent->clear();
        }
        if (!again.empty()) {
            const std::lock_guard<std::mutex> lock(pipeline.mutex);
            for (auto it = again.rbegin(); it != again.rend(); ++it)
                pipeline.queue.push_front(std::move(*it));
        }
        return false;
    };
    // The same, for a statement on its way out: it counts as sent.
    auto failedSending = [&](std::unique_ptr<QueuedStatement> statement, const DbFailure& failure) {
        sent.emplace_back().statement = std::move(statement);
        return connectionFailed(failure);
    };

    for (;;) {
        for (auto& statement : take(pipeline, false))
            pending.push_back(std::move(statement));
        if (pending.empty() && sent.empty()) {
            leavePipeline();
            return true;
        }

        // Send what is pending, as one group. A statement not prepared on this connection yet
        // waits until nothing is in flight, preparing happens outside pipeline mode, and what
        // comes after it waits with it: under steady load it would wait for ever otherwise.
        bool grouped = false;
        while (!pending.empty()) {
            std::unique_ptr<QueuedStatement> statement = std::move(pending.front());
            pending.pop_front();
            const int parameters = int(statement->values.size());
            if (!waiting.empty()) {
                waiting.push_back(std::move(statement));
                continue;
            }
            if (!db.isPrepared(statement->sql)) {
                if (!sent.empty() || grouped) {
                    waiting.push_back(std::move(statement));
                    continue;
                }
                leavePipeline();
                try {
                    db.prepared(statement->sql, parameters);
                } catch (const DbFailure& failure) {
                    if (PQstatus(conn) != CONNECTION_OK)
                        return failedSending(std::move(statement), failure);
                    statement->fail(failure); // a statement the database refuses
                    continue;
                }
            }
            if (!inPipeline) {
                try {
                    db.endRowByRow();
                } catch (const DbFailure& failure) {
                    return failedSending(std::move(statement), failure);
                }
                if (PQsetnonblocking(conn, 1) != 0 || PQenterPipelineMode(conn) != 1)
                    return failedSending(std::move(statement), db.failure("consultar"));
                inPipeline = true;
            }
            std::vector<const char*> values;
            std::vector<int> lengths;
            values.reserve(statement->values.size());
            lengths.reserve(statement->values.size());
            for (const std::string& v : statement->values) {
                values.push_back(v.c_str());
                lengths.push_back(int(v.size()));
            }
            if (!PQsendQueryPrepared(conn, db.prepared(statement->sql, parameters).c_str(), parameters, values.data(), lengths.data(),
                                     nullptr, 0))
                return failedSending(std::move(statement), db.failure("consultar"));
            if (sent.empty())
                progress = Clock::now();
            sent.emplace_back().statement = std::move(statement);
            grouped = true;
        }
        pending.swap(waiting);
        if (grouped) {
            if (PQpipelineSync(conn) != 1)
                return connectionFailed(db.failure("consultar"));
            sent.emplace_back().sync = true;
        }
        if (sent.empty())
            continue; // only statements that failed to prepare, or that wait for it

        // Wait for the database: it answers the groups in order. A database that stopped
        // answering cancels nothing, so the wait ends on its own a second past the time-out.
        const int flushed = PQflush(conn);
        if (flushed < 0)
            return connectionFailed(db.failure("consultar"));
        int waitMs = -1;
        if (boundMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(progress + std::chrono::milliseconds(boundMs) - Clock::now());
            waitMs = int(std::max<long long>(0, left.count()));
        }
        pollfd watch{PQsocket(conn), short(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
        const int ready = ::poll(&watch, 1, waitMs);
        if (ready < 0 && errno != EINTR)
            return connectionFailed(db.failure("consultar"));
        if (ready == 0) {
            // Nothing at all for the whole bound: the database is stopped or cut off. What waits
            // for this pipeline would only wait as long again for another connection (or its
            // connect), past its own bound, so it fails now with the statements in flight.
            const DbFailure failure = PostgresDatabase::noAnswerWithin("consultar", boundMs);
            db.markStoppedAnswering(); // the pool leaves its host aside
            for (Sent& s : sent)
                if (s.statement && !s.answered)
                    std::exchange(s.statement, nullptr)->fail(failure);
            failAll(pending, failure);
            failAll(waiting, failure);
            Queue queued = take(pipeline, false);
            failAll(queued, failure);
            return false;
        }
        if ((watch.revents & POLLOUT) && PQflush(conn) < 0)
            return connectionFailed(db.failure("consultar"));
        if (!PQconsumeInput(conn))
            return connectionFailed(db.failure("consultar"));

        // Each statement's result comes, then a null for its end; each group ends with a Sync.
        while (!sent.empty() && !PQisBusy(conn)) {
            Sent& front = sent.front();
            Result result(PQgetResult(conn));
            progress = Clock::now();
            if (front.sync) {
                sent.pop_front();
                continue;
            }
            if (result) {
                if (!front.statement || front.answered || front.aborted || front.failure)
                    continue; // settled: only its end is awaited
                switch (PQresultStatus(result.get())) {
                case PGRES_TUPLES_OK:
                    front.statement->answer(ResultRows(result.get()));
                    front.statement.reset();
                    front.answered = true;
                    proven = true;
                    break;
                case PGRES_PIPELINE_ABORTED:
                    front.aborted = true;
                    break;
                default:
                    // A backend that ends (a restart, an administrator) says so as the
                    // statement's error: that is the connection's failure, not the statement's.
                    if (PQstatus(conn) != CONNECTION_OK || PostgresDatabase::endsSession(result.get()))
                        return connectionFailed(PostgresDatabase::statementFailure(result.get(), true));
                    front.failure = PostgresDatabase::statementFailure(result.get());
                    front.cancelled = PostgresDatabase::cancelled(result.get());
                    break;
                }
                continue;
            }
            if (front.failure && front.statement) {
                // The statements after it in its group are skipped. After a cancel they would
                // only wait as long again behind whatever held this one, so they fail with it;
                // after any other failure they go out again.
                const DbFailure failure = *front.failure;
                std::exchange(front.statement, nullptr)->fail(failure);
                for (auto it = sent.begin() + 1; it != sent.end() && !it->sync; ++it) {
                    if (!it->statement)
                        continue;
                    if (front.cancelled)
                        std::exchange(it->statement, nullptr)->fail(failure);
                    else
                        pending.push_back(std::exchange(it->statement, nullptr));
                }
            } else if (front.statement && front.aborted) {
                pending.push_back(std::move(front.statement));
            } else if (front.statement) {
                front.statement->fail(db.failure("consultar"));
            }
            sent.pop_front();
        }
        if (PQstatus(conn) != CONNECTION_OK)
            return connectionFailed(db.failure("consultar"));
    }
}
