#include "CallMetrics.h"

#include <cstdio>

namespace {

const char* const outcomeNames[] = {"ok", "-32700", "-32600", "-32601", "-32602", "-32000", "outro"};

} // namespace

CallMetrics::CallMetrics(const QStringList& methods)
    : m_methods(methods)
    , m_perMethod(size_t(methods.size()) + 1)
{
}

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

void CallMetrics::record(const QString& method, int outcome, std::chrono::nanoseconds took)
{
    qsizetype index = m_methods.indexOf(method);
    if (index < 0)
        index = m_methods.size();
    m_perMethod[size_t(index)].calls[size_t(outcomeIndex(outcome))].fetch_add(1, std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(took).count();
    const std::vector<double>& bounds = bucketBounds();
    size_t bucket = 0;
    while (bucket < bounds.size() && seconds > bounds[bucket])
        ++bucket;
    m_buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    m_count.fetch_add(1, std::memory_order_relaxed);
    m_nanoseconds.fetch_add(static_cast<unsigned long long>(took.count()), std::memory_order_relaxed);
}

void CallMetrics::write(std::string& out) const
{
    out += "# HELP appserver_calls_total Chamadas respondidas, por método e resultado (ok ou o código de erro JSON-RPC).\n"
           "# TYPE appserver_calls_total counter\n";
    for (size_t m = 0; m < m_perMethod.size(); ++m) {
        const std::string method = m < size_t(m_methods.size()) ? m_methods[qsizetype(m)].toStdString() : std::string("outro");
        for (int o = 0; o < outcomes; ++o) {
            const unsigned long long n = m_perMethod[m].calls[size_t(o)].load(std::memory_order_relaxed);
            if (n == 0 && o != 0)
                continue;
            out += "appserver_calls_total{method=\"" + method + "\",outcome=\"" + outcomeNames[o] + "\"} " + std::to_string(n) + "\n";
        }
    }
    out += "# HELP appserver_call_duration_seconds Tempo de cada chamada no servidor, da leitura do pedido à resposta pronta.\n"
           "# TYPE appserver_call_duration_seconds histogram\n";
    const std::vector<double>& bounds = bucketBounds();
    unsigned long long cumulative = 0;
    char bound[32];
    for (size_t b = 0; b <= bounds.size(); ++b) {
        cumulative += m_buckets[b].load(std::memory_order_relaxed);
        if (b < bounds.size())
            std::snprintf(bound, sizeof bound, "%g", bounds[b]);
        out += std::string("appserver_call_duration_seconds_bucket{le=\"") + (b < bounds.size() ? bound : "+Inf") + "\"} "
            + std::to_string(cumulative) + "\n";
    }
    std::snprintf(bound, sizeof bound, "%.6f", double(m_nanoseconds.load(std::memory_order_relaxed)) / 1e9);
    out += std::string("appserver_call_duration_seconds_sum ") + bound + "\n";
    out += "appserver_call_duration_seconds_count " + std::to_string(m_count.load(std::memory_order_relaxed)) + "\n";
}
