#include "PipelineRun.h"

#include "PipelineConnection.h"
#include "PostgresDatabase.h"

#include <utility>

namespace {

void failAll(PipelineStatements& statements, const DbFailure& failure)
{
    for (auto& statement : statements)
        statement->fail(failure);
    statements.clear();
}

} // namespace

PipelineRun::PipelineRun(PipelineConnection& connection, StatementQueue& queue, bool fresh, PipelineStatements pending)
    : m_connection(connection), m_queue(queue), m_fresh(fresh), m_proven(!fresh), m_pending(std::move(pending)), m_progress(Clock::now())
{
}

PipelineRun::~PipelineRun() = default;

void PipelineRun::takeQueued()
{
    for (auto& statement : m_queue.take())
        m_pending.push_back(std::move(statement));
}

bool PipelineRun::drive()
{
    for (;;) {
        if (sendGroup() != Step::Done)
            return false;
        if (m_sent.empty()) {
            if (m_pending.empty() && m_waiting.empty()) {
                if (m_inPipeline)
                    m_connection.leavePipeline();
                m_inPipeline = false;
                return true;
            }
            continue; // only statements that failed to prepare, or that wait for it
        }
        if (await() != Step::Done)
            return false;
        // What came while the database worked goes out before the answers are written, so
        // that the database has the next group while this thread writes them.
        if (sendGroup() != Step::Done || collect() != Step::Done)
            return false;
    }
}

PipelineRun::Step PipelineRun::sendGroup()
{
    takeQueued();
    bool grouped = false;
    while (!m_pending.empty()) {
        std::unique_ptr<QueuedStatement> statement = std::move(m_pending.front());
        m_pending.pop_front();
        if (!m_waiting.empty()) {
            m_waiting.push_back(std::move(statement));
            continue;
        }
        if (!m_connection.isPrepared(statement->sql)) {
            if (!m_sent.empty() || grouped) {
                m_waiting.push_back(std::move(statement));
                continue;
            }
            if (m_inPipeline)
                m_connection.leavePipeline();
            m_inPipeline = false;
            try {
                m_connection.prepare(statement->sql, int(statement->values.size()));
            } catch (const DbFailure& failure) {
                if (!m_connection.isOk())
                    return failedSending(std::move(statement), failure);
                statement->fail(failure); // a statement the database refuses
                continue;
            }
        }
        if (!m_inPipeline) {
            try {
                m_connection.enterPipeline();
            } catch (const DbFailure& failure) {
                return failedSending(std::move(statement), failure);
            }
            m_inPipeline = true;
        }
        if (!m_connection.send(statement->sql, statement->values))
            return failedSending(std::move(statement), m_connection.failure());
        if (m_sent.empty())
            m_progress = Clock::now();
        m_sent.emplace_back().statement = std::move(statement);
        grouped = true;
    }
    m_pending.swap(m_waiting);
    if (grouped) {
        if (!m_connection.endGroup())
            return requeue(m_connection.failure());
        m_sent.emplace_back().state = Sent::State::GroupEnd;
    }
    return Step::Done;
}

PipelineRun::Step PipelineRun::await()
{
    const int flushed = m_connection.flush();
    if (flushed < 0)
        return requeue(m_connection.failure());
    int waitMs = -1;
    if (const int boundMs = m_connection.statementBoundMs(); boundMs > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_progress + std::chrono::milliseconds(boundMs) - Clock::now());
        waitMs = int(std::max<long long>(0, left.count()));
    }
    const PipelineConnection::Readiness ready = m_connection.wait(flushed == 1, waitMs);
    if (ready.failed)
        return requeue(m_connection.failure());
    if (ready.timedOut) {
        // Nothing at all for the whole bound: the database is stopped or cut off. What waits
        // for this pipeline would only wait as long again for another connection (or its
        // connect), past its own bound, so it fails now with the statements in flight.
        const DbFailure failure = PostgresDatabase::noAnswerWithin("consultar", m_connection.statementBoundMs());
        m_connection.markStoppedAnswering(); // the pool leaves its host aside
        for (Sent& s : m_sent)
            if (s.statement)
                std::exchange(s.statement, nullptr)->fail(failure);
        m_sent.clear();
        failAll(m_pending, failure);
        failAll(m_waiting, failure);
        PipelineStatements queued = m_queue.take();
        failAll(queued, failure);
        return Step::Silent;
    }
    if (ready.writable && m_connection.flush() < 0)
        return requeue(m_connection.failure());
    if (!m_connection.consumeInput())
        return requeue(m_connection.failure());
    return Step::Done;
}

PipelineRun::Step PipelineRun::collect()
{
    // Each statement's result comes, then its end; each group ends with its Sync.
    while (!m_sent.empty() && m_connection.resultReady()) {
        Sent& front = m_sent.front();
        const PipelineResult result = m_connection.nextResult();
        m_progress = Clock::now();
        if (front.state == Sent::State::GroupEnd) {
            m_sent.pop_front();
            continue;
        }
        if (result.kind == PipelineResult::Kind::End) {
            settleEnd(front);
            m_sent.pop_front();
            continue;
        }
        if (!front.statement || front.state != Sent::State::Awaited)
            continue; // settled: only its end is awaited
        switch (result.kind) {
        case PipelineResult::Kind::Rows:
            front.statement->answer(*result.rows);
            front.statement.reset();
            front.state = Sent::State::Answered;
            m_proven = true;
            break;
        case PipelineResult::Kind::Skipped:
            front.state = Sent::State::Skipped;
            break;
        case PipelineResult::Kind::Failed:
            if (result.endsSession)
                return requeue(*result.failure);
            front.failure = result.failure;
            front.state = result.cancelled ? Sent::State::Cancelled : Sent::State::Failed;
            break;
        default:
            break;
        }
    }
    if (!m_connection.isOk())
        return requeue(m_connection.failure());
    return Step::Done;
}

void PipelineRun::settleEnd(Sent& front)
{
    if (!front.statement)
        return;
    switch (front.state) {
    case Sent::State::Failed:
    case Sent::State::Cancelled: {
        // The statements after it in its group are skipped. After a cancel they would only
        // wait as long again behind whatever held this one, so they fail with it; after any
        // other failure they go out again.
        const DbFailure failure = *front.failure;
        std::exchange(front.statement, nullptr)->fail(failure);
        for (auto it = m_sent.begin() + 1; it != m_sent.end() && it->state != Sent::State::GroupEnd; ++it) {
            if (!it->statement)
                continue;
            if (front.state == Sent::State::Cancelled)
                std::exchange(it->statement, nullptr)->fail(failure);
            else
                m_pending.push_back(std::exchange(it->statement, nullptr));
        }
        break;
    }
    case Sent::State::Skipped:
        m_pending.push_back(std::move(front.statement));
        break;
    default: // an end with no result before it
        std::exchange(front.statement, nullptr)->fail(m_connection.failure());
        break;
    }
}

PipelineRun::Step PipelineRun::failedSending(std::unique_ptr<QueuedStatement> statement, const DbFailure& failure)
{
    // A statement on its way out counts as sent.
    m_sent.emplace_back().statement = std::move(statement);
    return requeue(failure);
}

PipelineRun::Step PipelineRun::requeue(const DbFailure& failure)
{
    PipelineStatements again;
    for (Sent& s : m_sent) {
        if (!s.statement)
            continue;
        // A kept connection that died spends no try: after a restart the pool may hold
        // several. One opened for the statement gets it one more.
        if (m_proven && failure.connectionLost() && (!m_fresh || !s.statement->m_retried)) {
            s.statement->m_retried = s.statement->m_retried || m_fresh;
            again.push_back(std::move(s.statement));
        } else {
            std::exchange(s.statement, nullptr)->fail(failure);
        }
    }
    m_sent.clear();
    for (PipelineStatements* unsent : {&m_pending, &m_waiting}) {
        for (auto& statement : *unsent)
            again.push_back(std::move(statement));
        unsent->clear();
    }
    if (!again.empty())
        m_queue.putBack(std::move(again));
    return Step::Lost;
}
