#include "ServerStatus.h"

#include "AccessLog.h"
#include "Log.h"

#include <optional>

namespace {

// What a readiness check waits for the database's answer: a load balancer checks every
// couple of seconds, and a database that takes longer is not ready for calls either.
constexpr int readyBoundMs = 2000;

void gauge(std::string& out, const char* name, const char* help, const char* type, unsigned long long value)
{
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' + name + ' ' + std::to_string(value) + '\n';
}

} // namespace

bool ServerStatus::ready(QString* why)
{
    std::optional<DatabaseConnections::Lease> lease;
    try {
        lease.emplace(m_connections);
    } catch (const DbFailure& e) {
        // Every connection busy with calls that the database answers: the server is loaded,
        // not broken, and a load balancer that took it out would only load the others more.
        if (m_pool && m_pool->reachable() && m_pool->stats().open > 0)
            return true;
        *why = e.userMessage().isEmpty() ? QStringLiteral("O banco de dados do servidor não respondeu.") : e.userMessage();
        return false;
    }
    try {
        lease->db().ping(readyBoundMs);
        return true;
    } catch (const DbFailure& e) {
        lease->setBroken();
        *why = e.userMessage().isEmpty() ? QStringLiteral("O banco de dados do servidor não respondeu.") : e.userMessage();
        return false;
    }
}

std::string ServerStatus::metrics(const HttpCounts& http)
{
    std::string out;
    out.reserve(4096);
    m_calls.write(out);
    gauge(out, "appserver_http_connections_open", "Conexões HTTP abertas agora.", "gauge", http.openConnections);
    gauge(out, "appserver_http_calls_in_flight", "Pedidos recebidos e ainda não respondidos, em andamento ou na fila.", "gauge", http.callsInFlight);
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
    }
    return out;
}
