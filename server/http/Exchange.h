#pragma once

#include "CallContext.h"
#include "RemoteModule.h"
#include "StreamedAnswer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The memory that bodies still arriving hold, beyond their first bytes, against its ceiling.
class BodyLedger {
public:
    explicit BodyLedger(size_t ceiling) : m_ceiling(ceiling) {}
    /// Takes bytes; false (nothing taken) when they would pass the ceiling.
    bool take(size_t bytes)
    {
        size_t held = m_held.load(std::memory_order_relaxed);
        do {
            if (held + bytes > m_ceiling)
                return false;
        } while (!m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
        return true;
    }
    void give(size_t bytes) { m_held.fetch_sub(bytes, std::memory_order_relaxed); }
    size_t held() const { return m_held.load(std::memory_order_relaxed); }

private:
    const size_t m_ceiling;
    std::atomic<size_t> m_held{0};
};

/// One call of a batch: its request, or its answer when the request could not be read.
struct BatchCall {
    std::optional<Wire::Rpc::Request> request;
    std::string answer;
};

/// One request on a connection, from its headers to its answer. The connection's HTTP thread
/// and, while the call runs, a worker (or a module's own thread) hold it in turn; the phase is
/// what hands it over. Whoever holds it writes its fields, then moves the phase on (release)
/// and resumes the connection; the HTTP thread reads the phase (acquire) before the fields.
class Exchange {
public:
    enum class Phase {
        Reading, // the body arrives (HTTP thread)
        Working, // a worker or the module holds it
        Streaming, // a worker writes the answer; its first block is ready to go
        Sent, // the streamed answer is on its way
        Done, // the answer is whole, to be sent
        Dropped, // its client hung up before the call ran: nothing to send
    };
    using Clock = std::chrono::steady_clock;

    /// answered: the server's count of the JSON-RPC calls answered, which finish() adds to.
    Exchange(BodyLedger& bodies, std::atomic<unsigned long long>& answered) : m_ledger(bodies), m_answered(answered) {}
    ~Exchange() { releaseBody(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    Phase phase() const { return m_phase.load(std::memory_order_acquire); }
    /// Reading -> Working, as the call is handed over.
    void handOver() { m_phase.store(Phase::Working, std::memory_order_release); }
    /// The answer is whole. A 200 answers the calls the body held (calls()), and counts them;
    /// any other status is a refusal or a page, and counts none.
    void finish(unsigned status, std::string&& body);
    /// A worker's answer goes out while it is still written: the call it answers counts now,
    /// since the connection may end and free the exchange before the worker is done.
    void startStreaming();
    /// Streaming -> Sent, on the HTTP thread that takes the stream.
    void streamTaken() { m_phase.store(Phase::Sent, std::memory_order_relaxed); }
    /// The client hung up before its call ran.
    void drop() { m_phase.store(Phase::Dropped, std::memory_order_release); }

    /// How many JSON-RPC calls the body held that get an answer: 1 for a request (or one
    /// that could not be read), a batch's calls but its notifications, 0 before it is read.
    size_t calls() const { return m_calls; }
    void setCalls(size_t calls) { m_calls = calls; }

    /// Gives the body's memory back, once the body is read or dropped.
    void releaseBody()
    {
        std::string().swap(body);
        m_ledger.give(charged);
        charged = 0;
    }
    BodyLedger& ledger() { return m_ledger; }

    size_t charged = 0; // bytes of the body counted in the ledger
    RemoteModule* module = nullptr;
    int fd = -1;
    std::string body;
    size_t received = 0;
    size_t declared = 0; // the Content-Length within the bound; 0 when chunked or beyond it
    bool tooLarge = false;
    bool overMemory = false; // the bodies in arrival held all the memory they may: the rest is dropped
    bool isBatch = false;
    std::vector<BatchCall> batch;
    std::optional<Wire::Rpc::Request> request; // read on the HTTP thread when the body is small
    unsigned status = 200;
    std::string answer;
    const char* contentType = "application/json";
    Clock::time_point started = Clock::now();
    // The request's id and what its access-log line tells; shared with whatever still works
    // for the call once the exchange is gone (a streamed answer, a module's own thread).
    std::shared_ptr<CallContext> context;
    // A worker's answer, sent while the call writes it once its first block is full; shared
    // with the response, which the connection may drop before the worker is done.
    std::shared_ptr<StreamedAnswer> stream;

private:
    BodyLedger& m_ledger;
    std::atomic<unsigned long long>& m_answered;
    std::atomic<Phase> m_phase{Phase::Reading};
    size_t m_calls = 0;
};
