/*
 * Remembers, for each server's shown text, the moment until which it is asked last: a failure sets
 * that moment, an answer removes it, and ordering a list compares it with now, all under one
 * mutex.
 */
#include "remote/SlowServers.h"

SlowServers& SlowServers::process()
{
    static SlowServers servers;
    return servers;
}

bool SlowServers::failed(const ServerAddress& server, Clock::time_point now)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown server enters with the clock's epoch, normally long past.
    Clock::time_point& until = m_askedLastUntil[server.shown()];
    const bool already = until > now;
    until = now + AskedLastFor;
    return !already;
}

void SlowServers::answered(const ServerAddress& server)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_askedLastUntil.remove(server.shown());
}

QList<ServerAddress> SlowServers::inTurn(const QList<ServerAddress>& servers, qsizetype first, Clock::time_point now) const
{
    QList<ServerAddress> ready;
    QList<ServerAddress> last;
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (qsizetype k = 0; k < servers.size(); ++k) {
        // With three servers and first 2 the indexes run 2, 0, 1; an empty list never reaches the
        // modulo.
        const ServerAddress& server = servers[(first + k) % servers.size()];
        const auto found = m_askedLastUntil.constFind(server.shown());
        (found != m_askedLastUntil.constEnd() && *found > now ? last : ready).append(server);
    }
    return ready + last;
}

void SlowServers::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_askedLastUntil.clear();
}
