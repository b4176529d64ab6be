/*
 * Answers the readiness check and composes the Prometheus text of a scrape. A check borrows a
 * connection, asks the database for its replica state and, when there is a pool, leaves the role
 * and the lag in two atomics. A scrape reads those two back instead of querying for them, so they
 * are as old as the last check that got an answer. The pool's other figures are taken from its
 * statistics during the scrape.
 */
#include "ServerStatus.h"

#include "AccessLog.h"
#include "Log.h"
#include "ProcessMetrics.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// What a readiness check waits for the database's answer: a load balancer checks every
// couple of seconds, and a database that takes longer is not ready for calls either.
constexpr int readyBoundMs = 2000;

// Appends one metric with a single unlabelled whole-number sample; counters go through it too,
// since the type is a parameter. The help text goes out unescaped, so it must hold no line break
// or backslash.
void gauge(std::string& out, const char* name, const char* help, const char* type, unsigned long long value)
{
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' + name + ' ' + std::to_string(value) + '\n';
}

} // namespace

// Sets *why just before returning false and leaves it untouched on true, so the caller must pass a
// valid pointer and read it only on false.
bool ServerStatus::ready(QString* why)
{
    using Clock = std::chrono::steady_clock;
    // Taken before the lease, so that one bound covers both the wait for a connection and the
    // query; a steady clock keeps system time changes out of it.
    const Clock::time_point began = Clock::now();
    const auto bound = std::chrono::milliseconds(readyBoundMs);
    // Returns false so that each catch block can return its result directly.
    auto notAnswering = [why](const DbFailure& e) {
        *why = e.userMessage().isEmpty() ? QStringLiteral("O banco de dados do servidor não respondeu.") : e.userMessage();
        return false;
    };
    // Optional so that the lease can be built inside the try block and still be held for the query
    // after it.
    std::optional<DatabaseConnections::Lease> lease;
    try {
        // Never longer than the bound: not waiting for a busy pool's connection for the whole
        // --db-wait-ms, nor for a connect to a database that takes it and answers nothing.
        lease.emplace(m_connections, bound);
    } catch (const DbFailure& e) {
        // Every connection busy with calls that the database answers: the server is loaded,
        // not broken, and a load balancer that took it out would only load the others more.
        if (e.kind() == DbFailure::Kind::PoolFull && m_pool && m_pool->reachable() && m_pool->stats().open > 0)
            return true;
        return notAnswering(e);
    }
    // The query gets what the lease left of the bound: 1500 ms spent leaves 500. After 1990 ms the
    // floor gives 100 instead of 10, so a late lease still gets a usable, positive timeout and the
    // check may end slightly past the bound.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound - (Clock::now() - began));
    ReplicaState state;
    try {
        state = lease->db().replicaState(int(std::max<long long>(100, left.count())));
    } catch (const DbFailure& e) {
        // Marked while the lease is still held, because a query that failed or timed out may leave
        // its connection unfit for the next user.
        lease->setBroken();
        return notAnswering(e);
    }
    // Stored before the lag limit is judged, so a standby refused below still shows its role and
    // lag in the metrics. Without a pool the role stays Unknown. The lag is cut to whole
    // milliseconds: 1.2345 s becomes 1234.
    if (m_pool) {
        m_role = state.standby ? Standby : Primary;
        m_lagMs = static_cast<long long>(state.lagSeconds * 1000);
    }
    // A limit of zero or less turns this off, and a primary passes whatever its lag. The
    // comparison is strict: with a limit of 5000 ms, a lag of 5.0 s is ready and 5.1 s is not.
    if (m_maxReplayLagMs > 0 && state.standby && state.lagSeconds * 1000 > m_maxReplayLagMs) {
        *why = QStringLiteral("O banco de dados do servidor é uma réplica %1 s atrás do principal (o limite é %2 s).")
                   .arg(state.lagSeconds, 0, 'f', 1)
                   .arg(m_maxReplayLagMs / 1000.0, 0, 'f', 1);
        return false;
    }
    return true;
}

std::string ServerStatus::metrics(const HttpCounts& http)
{
    std::string out;
    out.reserve(8192);
    ProcessMetrics::write(out, APPSERVER_VERSION);
    m_calls.write(out, {http.parseErrors, http.invalidRequests});
    gauge(out, "appserver_http_connections_open", "Conexões HTTP abertas agora.", "gauge", http.openConnections);
    gauge(out, "appserver_http_calls_in_flight", "Pedidos recebidos e ainda não respondidos, em andamento ou na fila.", "gauge", http.callsInFlight);
    // Written by hand because two labelled samples share one HELP and TYPE, which the format
    // allows once per metric name; two gauge() calls would repeat them.
    out += "# HELP appserver_http_calls_queued Chamadas na fila agora: esperando um worker, ou na fila de uma conexão do banco "
           "(pipeline).\n# TYPE appserver_http_calls_queued gauge\n";
    out += "appserver_http_calls_queued{queue=\"workers\"} " + std::to_string(http.callsWaitingForWorker) + "\n";
    out += "appserver_http_calls_queued{queue=\"pipelines\"} " + std::to_string(http.callsQueuedInModule) + "\n";
    gauge(out, "appserver_http_answered_total", "Pedidos JSON-RPC respondidos.", "counter", http.answered);
    gauge(out, "appserver_http_abandoned_total", "Chamadas descartadas porque o cliente desistiu antes.", "counter", http.abandoned);
    gauge(out, "appserver_http_refused_busy_total", "Pedidos recusados com 503 por excesso de conexões ou de chamadas na fila.", "counter",
          http.refusedBusy);
    gauge(out, "appserver_http_bodies_refused_total", "Corpos recusados com 413 por passarem do limite.", "counter", http.refusedTooLarge);
    gauge(out, "appserver_http_stalled_answer_bytes", "Bytes de respostas guardados para clientes que leem devagar (--stalled-memory).",
          "gauge", http.stalledAnswerBytes);
    gauge(out, "appserver_http_stalled_answers_cut_total",
          "Respostas interrompidas porque o cliente não lia e a espera e a memória para isso estavam tomadas.", "counter",
          http.stalledAnswersCut);
    gauge(out, "appserver_log_lines_lost_total", "Linhas que o arquivo de log não recebeu (disco cheio).", "counter", logLinesLost());
    gauge(out, "appserver_access_log_lines_lost_total", "Linhas que o log de acesso não recebeu (disco cheio).", "counter",
          AccessLog::linesLost());
    if (m_pool) {
        // The pool figures below come from this one copy, so the histogram's buckets, sum and
        // count belong to the same reading.
        const ConnectionPool::Stats s = m_pool->stats();
        gauge(out, "appserver_db_pool_size", "Conexões ao banco que o servidor pode abrir (--db-connections).", "gauge", unsigned(s.size));
        gauge(out, "appserver_db_pool_open", "Conexões ao banco abertas agora, livres ou em uso.", "gauge", unsigned(s.open));
        gauge(out, "appserver_db_pool_in_use", "Conexões ao banco em uso por uma chamada agora.", "gauge", unsigned(s.inUse));
        gauge(out, "appserver_db_pool_waiting", "Chamadas esperando uma conexão ao banco agora.", "gauge", unsigned(s.waiting));
        gauge(out, "appserver_db_connections_opened_total", "Conexões ao banco abertas desde a partida.", "counter", s.opened);
        gauge(out, "appserver_db_connect_failures_total", "Tentativas de conexão ao banco que falharam.", "counter", s.connectFailures);
        gauge(out, "appserver_db_pool_wait_timeouts_total", "Chamadas que não conseguiram conexão ao banco dentro da espera (--db-wait-ms).",
              "counter", s.waitTimeouts);
        gauge(out, "appserver_db_connections_closed_idle_total", "Conexões ao banco devolvidas por ficarem ociosas.", "counter", s.closedIdle);
        gauge(out, "appserver_db_connections_closed_aged_total", "Conexões ao banco fechadas por passarem da vida máxima (--db-max-lifetime).",
              "counter", s.closedAged);
        out += "# HELP appserver_db_pool_wait_seconds Espera de cada chamada por uma conexão livre do banco.\n"
               "# TYPE appserver_db_pool_wait_seconds histogram\n";
        // The pool counts each wait in one bucket, while Prometheus wants each bucket to include
        // the smaller ones: counts of 5, 3 and 1 go out as 5, 8 and 9.
        unsigned long long cumulative = 0;
        char text[40];
        // Runs one step past the bounds, so s.waits needs one entry more than waitBounds. That
        // last entry holds the waits above the largest bound and is labelled +Inf; text still
        // holds the previous bound then and is not used.
        for (size_t b = 0; b <= ConnectionPool::waitBounds.size(); ++b) {
            cumulative += s.waits[b];
            if (b < ConnectionPool::waitBounds.size())
                std::snprintf(text, sizeof text, "%g", ConnectionPool::waitBounds[b]);
            out += std::string("appserver_db_pool_wait_seconds_bucket{le=\"") + (b < ConnectionPool::waitBounds.size() ? text : "+Inf") + "\"} "
                + std::to_string(cumulative) + "\n";
        }
        std::snprintf(text, sizeof text, "%.6f", s.waitSeconds);
        out += std::string("appserver_db_pool_wait_seconds_sum ") + text + "\n";
        out += "appserver_db_pool_wait_seconds_count " + std::to_string(s.waitCount) + "\n";
        // Read once, so that both role lines agree even if a check changes it meanwhile. Before a
        // check has stored a role, both are 0.
        const int role = m_role.load();
        out += "# HELP appserver_db_role O papel do banco que o servidor lê, como a última verificação de prontidão o viu "
               "(1 no papel atual).\n# TYPE appserver_db_role gauge\n";
        out += std::string("appserver_db_role{role=\"primary\"} ") + (role == Primary ? "1" : "0") + "\n";
        out += std::string("appserver_db_role{role=\"standby\"} ") + (role == Standby ? "1" : "0") + "\n";
        // Back from milliseconds to seconds: 1234 prints as 1.234.
        std::snprintf(text, sizeof text, "%.3f", double(m_lagMs.load()) / 1000.0);
        out += std::string("# HELP appserver_db_replay_lag_seconds Quanto a réplica lida está atrás do principal (0 no principal), "
                           "na última verificação de prontidão.\n# TYPE appserver_db_replay_lag_seconds gauge\n"
                           "appserver_db_replay_lag_seconds ")
            + text + "\n";
    }
    return out;
}
