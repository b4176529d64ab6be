#pragma once

#include "ServerDatabase.h"

#include <optional>
#include <string>
#include <vector>

/// One result read from a connection in pipeline mode, in the order the database sends them:
/// each statement's rows or failure, then its end; each group's end after its statements.
struct PipelineResult {
    enum class Kind {
        Rows, // the statement's rows (rows)
        End, // the end of the statement whose result came before
        GroupEnd, // the Sync that closes a group
        Skipped, // not run: a statement before it in its group failed
        Failed, // the statement's failure (failure)
    };
    Kind kind = Kind::End;
    const DbRows* rows = nullptr; // valid until the next result is read
    std::optional<DbFailure> failure;
    bool cancelled = false; // a cancel, as by the statement time-out
    bool endsSession = false; // the backend ends the connection with it (a restart, an administrator)
};

/// The calls a pipeline makes on its connection, as libpq gives them: the pipeline's steps
/// decide, this only talks to the database. PostgresPipelineConnection is libpq's; a test
/// puts a scripted database in its place.
class PipelineConnection {
public:
    virtual ~PipelineConnection() = default;

    virtual bool isPrepared(const std::string& sql) const = 0;
    /// Outside pipeline mode only. Throws DbFailure.
    virtual void prepare(const std::string& sql, int parameters) = 0;
    /// Non-blocking, in pipeline mode; a row-by-row list left on the connection is ended first.
    /// Throws DbFailure.
    virtual void enterPipeline() = 0;
    /// Back to one statement at a time, blocking.
    virtual void leavePipeline() = 0;
    /// Queues a prepared statement with its values; false when the connection failed.
    virtual bool send(const std::string& sql, const std::vector<std::string>& values) = 0;
    /// Closes the group queued since the last one (a Sync); false when the connection failed.
    virtual bool endGroup() = 0;
    /// Writes what is queued: 0 all of it, 1 some is left for when the socket takes it, -1 the
    /// connection failed.
    virtual int flush() = 0;

    struct Readiness {
        bool failed = false;
        bool timedOut = false;
        bool writable = false;
    };
    /// Waits up to ms (-1: without a bound) for input, and with writing also for room to
    /// write the rest.
    virtual Readiness wait(bool writing, int ms) = 0;
    /// Reads what arrived; false when the connection failed.
    virtual bool consumeInput() = 0;
    /// Whether the next result is all in, so that reading it does not wait.
    virtual bool resultReady() = 0;
    virtual PipelineResult nextResult() = 0;

    virtual bool isOk() const = 0;
    /// The connection's last failure.
    virtual DbFailure failure() const = 0;
    /// How long the database is waited for: a second past the statement time-out; 0 without one.
    virtual int statementBoundMs() const = 0;
    /// Nothing came within that bound: the connection's host is set aside for a while.
    virtual void markStoppedAnswering() {}
};
