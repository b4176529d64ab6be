/*
 * Tallies answered calls in memory and prints the tallies as Prometheus text. Each call is
 * recorded under its method's slot, an outcome column, a latency bucket and, when it failed, a
 * kind of error. Recording and printing share only relaxed atomics, so a page written while calls
 * finish may show a bucket already raised and its count not yet. Labels come from tables read by
 * position, so the order of those tables and of the index functions must agree.
 */
#include "CallMetrics.h"

#include <cstdio>
#include <cstring>

namespace {

// Read by the number outcomeIndex() gives, so an entry added or moved here must be matched there
// and in the count of outcomes.
const char* const outcomeNames[] = {"ok", "-32700", "-32600", "-32601", "-32602", "-32000", "outro"};

} // namespace

// The slots are all made here, one more than the methods, and the vector never grows afterwards:
// its atomics can be neither copied nor moved.
CallMetrics::CallMetrics(const QStringList& methods)
    : m_methods(methods)
    , m_perMethod(size_t(methods.size()) + 1)
{
}

// Must stay ascending, since record() stops at the first bound that is not exceeded, and within
// maxBuckets entries, since the bucket arrays are sized by it.
const std::vector<double>& CallMetrics::bucketBounds()
{
    // From a short call on SQLite (some tens of microseconds) to a list that takes seconds.
    static const std::vector<double> bounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
    return bounds;
}

int CallMetrics::outcomeIndex(int outcome)
{
    switch (outcome) {
    case 0: return 0;
    case -32700: return 1;
    case -32600: return 2;
    case -32601: return 3;
    case -32602: return 4;
    case -32000: return 5;
    default: return 6;
    }
}

const char* CallMetrics::kindOfCode(int outcome)
{
    switch (outcome) {
    case -32700: return "parse_error";
    case -32600: return "invalid_request";
    case -32601: return "method_not_found";
    case -32602: return "invalid_params";
    case -32000: return "internal";
    default: return "other";
    }
}

// A kind that is not in the table falls to the last entry, so "other" has to remain last.
int CallMetrics::kindIndex(const char* kind)
{
    for (int k = 0; k < kindCount; ++k)
        if (std::strcmp(kinds[k], kind) == 0)
            return k;
    return kindCount - 1;
}

void CallMetrics::record(const QString& method, int outcome, std::chrono::nanoseconds took, const char* kind)
{
    qsizetype index = m_methods.indexOf(method);
    // An unlisted name goes to the extra slot at the end, so names made up by clients cannot add
    // series to the page.
    if (index < 0)
        index = m_methods.size();
    PerMethod& m = m_perMethod[size_t(index)];
    m.calls[size_t(outcomeIndex(outcome))].fetch_add(1, std::memory_order_relaxed);
    if (outcome != 0)
        m_errors[size_t(kindIndex(kind ? kind : kindOfCode(outcome)))].fetch_add(1, std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(took).count();
    const std::vector<double>& bounds = bucketBounds();
    // The bucket is the first whose bound is not below the time: 0.003 s passes 0.0025 and stops
    // at index 5, the bound 0.005. A time equal to a bound stays in it, as "le" demands, and one
    // above 10 s ends at index 16, the +Inf bucket.
    size_t bucket = 0;
    while (bucket < bounds.size() && seconds > bounds[bucket])
        ++bucket;
    m.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    m.count.fetch_add(1, std::memory_order_relaxed);
    m.nanoseconds.fetch_add(static_cast<unsigned long long>(took.count()), std::memory_order_relaxed);
}

void CallMetrics::write(std::string& out, const Unread& unread) const
{
    auto methodName = [this](size_t m) { return m < size_t(m_methods.size()) ? m_methods[qsizetype(m)].toStdString() : std::string("outro"); };
    out += "# HELP appserver_calls_total Chamadas respondidas, por método e resultado (ok ou o código de erro JSON-RPC).\n"
           "# TYPE appserver_calls_total counter\n";
    for (size_t m = 0; m < m_perMethod.size(); ++m) {
        const std::string method = methodName(m);
        for (int o = 0; o < outcomes; ++o) {
            const unsigned long long n = m_perMethod[m].calls[size_t(o)].load(std::memory_order_relaxed);
            // Error outcomes that never happened are left out, but "ok" is written even at zero,
            // so every method has a series from the start.
            if (n == 0 && o != 0)
                continue;
            out += "appserver_calls_total{method=\"" + method + "\",outcome=\"" + outcomeNames[o] + "\"} " + std::to_string(n) + "\n";
        }
    }
    out += "# HELP appserver_call_errors_total Chamadas respondidas com erro, por tipo (banco fora, conexões ocupadas, tempo esgotado, "
           "lote excedido, JSON inválido...).\n"
           "# TYPE appserver_call_errors_total counter\n";
    for (int k = 0; k < kindCount; ++k) {
        // Requests that failed before reaching a module were never recorded here, so the caller's
        // totals are added to the two kinds they belong to.
        unsigned long long n = m_errors[size_t(k)].load(std::memory_order_relaxed);
        if (std::strcmp(kinds[k], "parse_error") == 0)
            n += unread.parseErrors;
        else if (std::strcmp(kinds[k], "invalid_request") == 0)
            n += unread.invalidRequests;
        out += std::string("appserver_call_errors_total{kind=\"") + kinds[k] + "\"} " + std::to_string(n) + "\n";
    }
    out += "# HELP appserver_call_duration_seconds Tempo de cada chamada no servidor, por método, da leitura do pedido à resposta pronta.\n"
           "# TYPE appserver_call_duration_seconds histogram\n";
    const std::vector<double>& bounds = bucketBounds();
    char bound[32];
    for (size_t m = 0; m < m_perMethod.size(); ++m) {
        const PerMethod& per = m_perMethod[m];
        const std::string label = "method=\"" + methodName(m) + "\"";
        // record() raises a single bucket, while Prometheus expects each to include the smaller
        // ones: stored counts 2, 3, 0 are written as 2, 5, 5.
        unsigned long long cumulative = 0;
        for (size_t b = 0; b <= bounds.size(); ++b) {
            cumulative += per.buckets[b].load(std::memory_order_relaxed);
            if (b < bounds.size())
                std::snprintf(bound, sizeof bound, "%g", bounds[b]);
            out += "appserver_call_duration_seconds_bucket{" + label + ",le=\"" + (b < bounds.size() ? bound : "+Inf") + "\"} "
                + std::to_string(cumulative) + "\n";
        }
        std::snprintf(bound, sizeof bound, "%.6f", double(per.nanoseconds.load(std::memory_order_relaxed)) / 1e9);
        out += "appserver_call_duration_seconds_sum{" + label + "} " + bound + "\n";
        out += "appserver_call_duration_seconds_count{" + label + "} " + std::to_string(per.count.load(std::memory_order_relaxed)) + "\n";
    }
}
