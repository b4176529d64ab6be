/*
 * Checks the heartbeats on a thread that the constructor starts and the destructor joins, and
 * pings after each good check; m_mutex guards the stop flag they share.
 */
#include "Watchdog.h"

#include "Heartbeats.h"
#include "Log.h"
#include "ServiceManager.h"

// m_thread is declared last, so the members that run() uses exist before it starts.
Watchdog::Watchdog(const Heartbeats& beats, std::chrono::microseconds interval)
    : m_beats(beats)
    , m_interval(interval)
    , m_thread([this]() { run(); })
{
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Watchdog::run()
{
    bool silent = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Checks before waiting, so the first ping needs no delay; an interval of 20 s gives a check
    // about every 5 s.
    do {
        QString why;
        if (m_beats.alive(Heartbeats::Clock::now(), m_interval / 2, &why)) {
            ServiceManager::notifyWatchdog();
            if (silent)
                logLine(LogLevel::Info, QStringLiteral("watchdog: o servidor voltou a responder; sinal de vida ao systemd retomado."));
            silent = false;
        } else if (!silent) {
            logLine(LogLevel::Warning, QStringLiteral("watchdog: sem sinal de vida ao systemd: %1.").arg(why));
            silent = true;
        }
    } while (!m_wake.wait_for(lock, m_interval / 4, [this]() { return m_stop; }));
}
