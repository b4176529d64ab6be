#pragma once

#include "AnswerSink.h"
#include "RemoteModule.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

class Exchange;

/// Reads the JSON-RPC request out of an exchange's body and runs it on its module, on
/// whichever thread holds the exchange (the HTTP thread for a short call, a worker otherwise).
/// It knows no HTTP: an answer ends in Exchange::finish.
class CallRunner {
public:
    struct Limits {
        size_t maxBatchCalls = 100; // calls in one JSON-RPC batch
        size_t maxBatchAnswerBytes = 16 * 1024 * 1024; // a batch's answers, held until the last is written
    };
    /// The calls that could not be read, by their error code, for the metrics.
    struct Unread {
        mutable std::atomic<unsigned long long> parseErrors{0}; // -32700: no JSON
        mutable std::atomic<unsigned long long> invalidRequests{0}; // -32600: JSON, but no request
        void note(int code) const { (code == Wire::Rpc::ParseError ? parseErrors : invalidRequests).fetch_add(1, std::memory_order_relaxed); }
    };

    explicit CallRunner(const Limits& limits) : m_limits(limits) {}

    const Unread& unread() const { return m_unread; }

    /// Reads the request (or the batch) out of the body and gives the body back. False when
    /// the exchange is already finished: a malformed request (its error) or only
    /// notifications (204, nothing to run).
    bool read(Exchange& exchange) const;

    /// Runs a request that was read, or every call of a batch, and finishes the exchange.
    void run(Exchange& exchange) const;

    /// Runs one call into sink; false when the answer had started and had to be cut short.
    static bool call(RemoteModule& module, const Wire::Rpc::Request& request, AnswerSink& sink);

    /// The answers, logged, of a call that the server could not run.
    static std::string outOfMemory();
    static std::string internalFailure(const std::exception& e);

private:
    bool readBatch(Exchange& exchange, const std::vector<std::string_view>& calls) const;

    Limits m_limits;
    Unread m_unread;
};
