#pragma once

#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

/// Counts the calls a module answered, by method and outcome, and how long they took, for the
/// server's /metrics page. Lock-free: every thread that runs calls records into it at once.
class CallMetrics {
public:
    /// The methods named separately; any other name is counted as "outro".
    explicit CallMetrics(const QStringList& methods);

    /// outcome: 0 for a result, else the JSON-RPC error code of the answer.
    void record(const QString& method, int outcome, std::chrono::nanoseconds took);

    /// The counters and the latency histogram in Prometheus' text format.
    void write(std::string& out) const;

    /// The upper bounds of the latency buckets, in seconds.
    static const std::vector<double>& bucketBounds();

private:
    static constexpr int outcomes = 7; // ok, -32700, -32600, -32601, -32602, -32000, other
    static constexpr int maxBuckets = 16;
    static int outcomeIndex(int outcome);

    struct PerMethod {
        std::array<std::atomic<unsigned long long>, outcomes> calls{};
    };
    QStringList m_methods;
    std::vector<PerMethod> m_perMethod; // one per method, then "outro"
    std::array<std::atomic<unsigned long long>, maxBuckets + 1> m_buckets{}; // the last is +Inf
    std::atomic<unsigned long long> m_count{0};
    std::atomic<unsigned long long> m_nanoseconds{0};
};
