#pragma once

#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

/// Counts the calls a module answered, by method and outcome, how long they took (a latency
/// histogram per method) and their errors by kind, for the server's /metrics page. Lock-free:
/// every thread that runs calls records into it at once.
class CallMetrics {
public:
    /// The kinds of error an operator tells apart; each is a label value of
    /// appserver_call_errors_total.
    static constexpr const char* kinds[] = {
        "database_down", // the database refused or lost the connection
        "pool_full", // every connection of the pool stayed busy
        "statement_timeout", // the statement time-out, or a database that stopped answering
        "database_error", // any other failure of a statement
        "batch_overflow", // a call's answer did not fit in its batch
        "answer_cut", // a streamed answer cut short
        "internal", // the server's own failure
        "parse_error", // -32700
        "invalid_request", // -32600
        "method_not_found", // -32601
        "invalid_params", // -32602
        "other", // any other code
    };
    static constexpr int kindCount = int(std::size(kinds));

    /// The methods named separately; any other name is counted as "outro".
    explicit CallMetrics(const QStringList& methods);

    /// outcome: 0 for a result, else the JSON-RPC error code of the answer. kind: one of kinds,
    /// or null to tell it by the code.
    void record(const QString& method, int outcome, std::chrono::nanoseconds took, const char* kind = nullptr);

    /// The counters and the latency histograms in Prometheus' text format. unread: the calls
    /// that never reached the module, counted with the errors by kind.
    struct Unread {
        unsigned long long parseErrors = 0;
        unsigned long long invalidRequests = 0;
    };
    void write(std::string& out, const Unread& unread) const;

    /// The upper bounds of the latency buckets, in seconds.
    static const std::vector<double>& bucketBounds();

    /// The kind of an error code with no kind of its own.
    static const char* kindOfCode(int outcome);

private:
    static constexpr int outcomes = 7; // ok, -32700, -32600, -32601, -32602, -32000, other
    static constexpr int maxBuckets = 16;
    static int outcomeIndex(int outcome);
    static int kindIndex(const char* kind);

    struct PerMethod {
        std::array<std::atomic<unsigned long long>, outcomes> calls{};
        std::array<std::atomic<unsigned long long>, maxBuckets + 1> buckets{}; // the last is +Inf
        std::atomic<unsigned long long> count{0};
        std::atomic<unsigned long long> nanoseconds{0};
    };
    QStringList m_methods;
    std::vector<PerMethod> m_perMethod; // one per method, then "outro"
    std::array<std::atomic<unsigned long long>, kindCount> m_errors{};
};
