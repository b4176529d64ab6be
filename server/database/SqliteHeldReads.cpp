#include "SqliteHeldReads.h"

#include "SqliteDatabase.h"

#include <algorithm>

namespace {
/// How often a thread that waits for a generation's end looks again for reads left idle: a
/// call that ended just before the generation was over kept its read, and no call of its
/// connection may come to end it.
constexpr std::chrono::milliseconds lookAgain{1};
} // namespace

SqliteHeldReads::SqliteHeldReads(Clock::duration hold)
    : m_hold(hold)
    , m_thread([this] { run(); })
{
}

SqliteHeldReads::~SqliteHeldReads()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SqliteHeldReads::add(SqliteDatabase* connection)
{
    std::lock_guard lock(m_mutex);
    m_connections.push_back(connection);
}

void SqliteHeldReads::remove(SqliteDatabase* connection)
{
    std::lock_guard lock(m_mutex);
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection), m_connections.end());
}

int SqliteHeldReads::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

void SqliteHeldReads::join(SqliteDatabase* self, Clock::duration longest)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t waitedFor = m_generation;
    if (m_held > 0 && over(Clock::now())) {
        // The reads of the generation end now; the lock drops when the last has. Another
        // thread that waited too may begin the next generation first: this read joins it.
        const Clock::time_point giveUp = Clock::now() + longest;
        endIdle(self);
        while (m_held > 0 && m_generation == waitedFor && Clock::now() < giveUp) {
            m_ended.wait_until(lock, std::min(giveUp, Clock::now() + lookAgain));
            endIdle(self);
        }
    }
    if (m_held == 0) {
        ++m_generation;
        m_endsAt.store((Clock::now() + m_hold).time_since_epoch().count(), std::memory_order_relaxed);
        m_wake.notify_one();
    }
    ++m_held;
}

void SqliteHeldReads::leave()
{
    std::lock_guard lock(m_mutex);
    left();
}

void SqliteHeldReads::left()
{
    if (--m_held == 0)
        m_ended.notify_all();
}

void SqliteHeldReads::endIdle(SqliteDatabase* self)
{
    for (SqliteDatabase* connection : m_connections) {
        if (connection != self && connection->endIdleRead())
            left();
    }
}

void SqliteHeldReads::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_held == 0) {
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point endsAt{Clock::duration(m_endsAt.load(std::memory_order_relaxed))};
        if (Clock::now() < endsAt) {
            m_wake.wait_until(lock, endsAt);
            continue;
        }
        // Over: the reads of idle connections end here, those in a call end with it.
        endIdle(nullptr);
        if (m_held > 0)
            m_ended.wait_for(lock, lookAgain);
    }
}
