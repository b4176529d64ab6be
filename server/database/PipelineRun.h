#pragma once

#include "ServerDatabase.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PipelineConnection;

/// A statement given to the pipelines, and the call that waits for its rows.
class QueuedStatement {
public:
    QueuedStatement(std::string sql, std::vector<std::string> values) : sql(std::move(sql)), values(std::move(values)) {}
    virtual ~QueuedStatement() = default;

    const std::string sql; // with "?" placeholders, as ServerDatabase::run takes it
    const std::vector<std::string> values;

    /// Every row of the statement (DbRows::each), on the pipeline's thread. Called once, or
    /// fail() instead.
    virtual void answer(const DbRows& rows) = 0;
    virtual void fail(const DbFailure& failure) = 0;

private:
    friend class PipelineRun;
    bool m_retried = false; // lost once with a connection opened for it: the next try is the last
};

using PipelineStatements = std::deque<std::unique_ptr<QueuedStatement>>;

/// Where a pipeline's statements wait for it.
class StatementQueue {
public:
    virtual ~StatementQueue() = default;
    /// What is queued now, without waiting.
    virtual PipelineStatements take() = 0;
    /// Statements that go out again before what is queued (a lost connection's), in order.
    virtual void putBack(PipelineStatements statements) = 0;
};

/// One pipeline's work on one leased connection, in named steps: send what is pending as one
/// group, await the database, collect the results that are in, and requeue what a lost
/// connection held. drive() runs them until nothing is left or the connection fails.
///
/// The database answers the groups in order, so what was sent is a list in that order: each
/// statement until its end is read, and each group's end. Several groups may be in flight: the
/// statements queued while the database works go out as the next group as soon as the
/// pipeline has read what came in, before it writes the answers of what came in.
class PipelineRun {
public:
    using Clock = std::chrono::steady_clock;

    /// fresh: the connection was opened for this run.
    PipelineRun(PipelineConnection& connection, StatementQueue& queue, bool fresh, PipelineStatements pending = {});
    ~PipelineRun();
    PipelineRun(const PipelineRun&) = delete;
    PipelineRun& operator=(const PipelineRun&) = delete;

    /// Runs the steps until nothing is pending or in flight (true), or the connection failed
    /// (false: it must go; its statements were failed or put back in the queue).
    bool drive();

    enum class Step {
        Done, // went as it should
        Lost, // the connection failed: requeue() was done
        Silent, // nothing from the database within the bound: everything waiting was failed
    };
    /// Takes what is queued and sends what is pending as one group with its end. A statement
    /// not prepared on this connection yet is prepared once nothing is in flight (preparing
    /// leaves pipeline mode); until then it waits, and what comes after it waits with it.
    Step sendGroup();
    /// Writes what is sent and waits for input; the wait ends on its own a second past the
    /// statement time-out, since a database that stopped answering cancels nothing.
    Step await();
    /// Hands over the results that are all in, each to its statement.
    Step collect();
    /// The connection is gone: the statements it held, answered or not, are failed or put back
    /// first in the queue with those still pending.
    Step requeue(const DbFailure& failure);

    /// What went out and is not settled yet, for a test: a statement, or a group's end.
    size_t inFlight() const { return m_sent.size(); }
    size_t pending() const { return m_pending.size() + m_waiting.size(); }

private:
    /// What was sent, in order.
    struct Sent {
        enum class State {
            GroupEnd, // a group's Sync
            Awaited, // its result has not come
            Answered,
            Skipped, // the database skipped it: a statement before it in its group failed
            Failed,
            Cancelled, // failed by a cancel, the statement time-out
        };
        State state = State::Awaited;
        std::unique_ptr<QueuedStatement> statement; // null once settled
        std::optional<DbFailure> failure;
    };

    Step failedSending(std::unique_ptr<QueuedStatement> statement, const DbFailure& failure);
    /// The statement's end is read: it is settled, and after a failure so is the rest of its group.
    void settleEnd(Sent& front);
    void takeQueued();

    PipelineConnection& m_connection;
    StatementQueue& m_queue;
    const bool m_fresh;
    /// A connection opened for this run that fails at once says the database fails; one that
    /// has answered may just have outlived its server, and its statements get a second try.
    bool m_proven;
    bool m_inPipeline = false;
    PipelineStatements m_pending;
    PipelineStatements m_waiting; // not prepared here yet, held back while others are in flight
    std::deque<Sent> m_sent;
    Clock::time_point m_progress; // the last time the database was heard from, or the first sent
};
