#pragma once

#include <atomic>
#include <chrono>

class CallRunner;
class Drain;
class Exchange;
class HangupWatch;
class StallBudget;
class WorkerPool;
struct MHD_Connection;

/// Takes a call off its HTTP thread: to a worker of the pool, or to its module, which answers
/// it later from threads of its own (RemoteModule::queue). The connection waits, suspended,
/// while the exchange is away; whoever holds it finishes (or drops) it, then resumes the
/// connection, and from then on the exchange may be gone.
class WorkerHandOff {
public:
    /// The server's counts that a hand-off adds to.
    struct Counts {
        std::atomic<unsigned long long>& abandoned;
        std::atomic<unsigned long long>& refusedBusy;
        std::atomic<unsigned long long>& refusedStopping;
    };
    /// drainOver: set once a stop's time is up; the calls that reach a worker then get 503.
    /// hangups: watches the connections of the calls while they run, so that a client that
    /// hangs up stops its call.
    WorkerHandOff(WorkerPool& pool, const CallRunner& runner, Drain& drain, StallBudget& stalls, HangupWatch& hangups,
                  const std::atomic<bool>& drainOver, std::chrono::seconds idleTimeout, Counts counts);

    /// To a worker; a full queue (or a pool that is finishing) answers 503 at once.
    void toWorker(MHD_Connection* connection, Exchange* exchange);
    /// To the exchange's module, whose answer resumes the connection.
    void toModule(MHD_Connection* connection, Exchange* exchange);

private:
    void work(MHD_Connection* connection, Exchange* exchange);

    WorkerPool& m_pool;
    const CallRunner& m_runner;
    Drain& m_drain;
    StallBudget& m_stalls;
    HangupWatch& m_hangups;
    const std::atomic<bool>& m_drainOver;
    const std::chrono::seconds m_idleTimeout;
    Counts m_counts;
};
