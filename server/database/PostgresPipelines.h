#pragma once

#include "DatabaseConnections.h"
#include "PipelineRun.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// Short statements on PostgreSQL, run by a few threads of their own that each keep their
/// statements in flight on one connection in libpq's pipeline mode: the statements queued while
/// the database works on the ones before go out together, with one write and one read for all
/// of them, and nobody wakes a thread per call. A call costs the server and the database a
/// fraction of a round trip of its own, and the database sees a few busy connections instead of
/// one per waiting call.
///
/// A pipeline takes its connection from the pool while it has statements to run and gives it
/// back when it has none, so the pool's bound, wait and idle time-out hold as for any call. A
/// statement that fails gets its failure and the others of its group go out again; a connection
/// that dies takes its statements on to another, as a call goes past dead kept connections; a
/// database that stops answering fails the statements in flight a second past the statement
/// time-out, and with them those that wait for the same pipeline, which would only wait as
/// long again.
class PostgresPipelines {
public:
    /// count: the pipelines (threads, and connections while busy). The connections are
    /// PostgresDatabase ones.
    PostgresPipelines(DatabaseConnections& connections, int count);
    /// Runs what is queued, then ends the threads.
    ~PostgresPipelines();
    PostgresPipelines(const PostgresPipelines&) = delete;
    PostgresPipelines& operator=(const PostgresPipelines&) = delete;

    /// Queues the statement; its answer() or fail() comes on a pipeline's thread.
    void run(std::unique_ptr<QueuedStatement> statement);

private:
    using Queue = PipelineStatements;

    struct Pipeline : StatementQueue {
        std::mutex mutex;
        Queue queue;
        bool idle = false; // waits for statements with none in flight: a new one must wake it
        bool stopping = false;
        std::condition_variable wake;
        std::thread thread;

        Queue take() override;
        void putBack(Queue statements) override;
        /// Takes what is queued, sleeping until something is (or the pipelines stop).
        Queue awaitStatements();
    };

    void serve(Pipeline& pipeline);
    static void failAll(Queue& statements, const DbFailure& failure);

    DatabaseConnections& m_connections;
    std::vector<std::unique_ptr<Pipeline>> m_pipelines;
    std::atomic<unsigned> m_next{0};
};
