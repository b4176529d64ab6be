#include "Heartbeats.h"

#include <algorithm>

Heartbeats::Heartbeats(std::chrono::milliseconds period, int workers)
    : m_period(period)
    , m_workers(std::max(1, workers))
    , m_acceptor(ticks(Clock::now()))
    , m_worker(new std::atomic<long long>[size_t(m_workers)])
{
    for (int k = 0; k < m_workers; ++k)
        m_worker[k].store(ticks(Clock::now()));
}

void Heartbeats::acceptorBeat(Clock::time_point now)
{
    m_acceptor.store(ticks(now), std::memory_order_relaxed);
}

void Heartbeats::workerBeat(int worker, Clock::time_point now)
{
    if (worker >= 0 && worker < m_workers)
        m_worker[worker].store(ticks(now), std::memory_order_relaxed);
}

bool Heartbeats::alive(Clock::time_point now, Clock::duration within, QString* why) const
{
    const long long oldest = ticks(now - within);
    const auto seconds = [&](long long beat) { return double((now - Clock::time_point(Clock::duration(beat))).count()) * Clock::period::num / Clock::period::den; };
    const long long acceptor = m_acceptor.load(std::memory_order_relaxed);
    if (acceptor < oldest) {
        if (why)
            *why = QStringLiteral("o laço que aceita conexões não responde há %1 s").arg(seconds(acceptor), 0, 'f', 1);
        return false;
    }
    long long latest = m_worker[0].load(std::memory_order_relaxed);
    for (int k = 1; k < m_workers; ++k)
        latest = std::max(latest, m_worker[k].load(std::memory_order_relaxed));
    if (latest < oldest) {
        if (why)
            *why = QStringLiteral("todos os %1 trabalhadores presos numa chamada há mais de %2 s").arg(m_workers).arg(seconds(latest), 0, 'f', 1);
        return false;
    }
    return true;
}
