#include "ConnectionPool.h"

#include "DatabaseAvailability.h"

#include <algorithm>
#include <random>

namespace {

QString allBusy(int size)
{
    return QStringLiteral("O servidor de aplicação está com todas as suas %1 conexões ao banco de dados ocupadas; "
                          "tente novamente em instantes.")
        .arg(size);
}

QString databaseAway()
{
    return QStringLiteral("O banco de dados do servidor não está aceitando conexões; tente novamente em instantes. "
                          "Se o erro continuar, avise o suporte.");
}

} // namespace

ConnectionPool::ConnectionPool(const DatabaseConfig& config, const Options& options)
    : m_config(config)
    , m_options(options)
{
    m_reaper = std::thread([this]() { reap(); });
}

ConnectionPool::~ConnectionPool()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_reaperWake.notify_all();
    m_reaper.join();
}

ServerDatabase& ConnectionPool::acquire(bool* fresh)
{
    return take(fresh, Clock::now() + m_options.wait, {});
}

ServerDatabase& ConnectionPool::acquireWithin(bool* fresh, std::chrono::milliseconds bound)
{
    const Clock::time_point until = Clock::now() + std::min(bound, m_options.wait);
    return take(fresh, until, until);
}

void ConnectionPool::recordWait(Clock::duration waited)
{
    const double seconds = std::chrono::duration<double>(waited).count();
    size_t bucket = 0;
    while (bucket < waitBounds.size() && seconds > waitBounds[bucket])
        ++bucket;
    ++m_counts.waits[bucket];
    m_counts.waitSeconds += seconds;
    ++m_counts.waitCount;
}

bool ConnectionPool::aged(const ServerDatabase& db, Clock::time_point now) const
{
    return m_options.maxLifetime.count() > 0 && now - db.openedAt() >= m_options.maxLifetime;
}

ServerDatabase& ConnectionPool::take(bool* fresh, Clock::time_point deadline, Clock::time_point connectBy)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const Clock::time_point began = Clock::now();
    ++m_waiting;
    struct Done {
        int& waiting;
        ~Done() { --waiting; }
    } done{m_waiting};
    for (;;) {
        if (!m_idle.empty()) {
            std::unique_ptr<ServerDatabase> db = std::move(m_idle.back().db);
            m_idle.pop_back();
            ServerDatabase* raw = db.get();
            m_busy.emplace(raw, std::move(db));
            *fresh = false;
            recordWait(Clock::now() - began);
            return *raw;
        }
        const int open = int(m_busy.size()) + m_opening;
        const Clock::time_point now = Clock::now();
        if (open < m_options.size && (!m_failing || (m_opening == 0 && now >= m_retryAt))) {
            recordWait(now - began);
            return this->open(lock, fresh, connectBy);
        }
        // The database refused the last connect and nothing is open: the call is answered at
        // once rather than held until the next try, which one call alone makes.
        if (m_failing && open == 0 && !(m_opening == 0 && now >= m_retryAt))
            throw DbFailure(QStringLiteral("o banco recusou a última conexão; a próxima tentativa é só daqui a pouco"), false, databaseAway(),
                            DbFailure::Kind::Unavailable);
        if (now >= deadline) {
            ++m_counts.waitTimeouts;
            recordWait(now - began);
            throw DbFailure(QStringLiteral("nenhuma das %1 conexões ao banco ficou livre em %2 ms")
                                .arg(m_options.size)
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(now - began).count()),
                            false, allBusy(m_options.size), DbFailure::Kind::PoolFull);
        }
        m_released.wait_until(lock, deadline);
    }
}

ServerDatabase& ConnectionPool::open(std::unique_lock<std::mutex>& lock, bool* fresh, Clock::time_point connectBy)
{
    ++m_opening;
    // A connect begun while another had already failed is the one retry; those begun before
    // the failure (a burst of calls when the database went away) fail with it and say nothing
    // new, so they leave the delay as the first failure set it.
    const bool retry = m_failing;
    lock.unlock();
    std::unique_ptr<ServerDatabase> db;
    try {
        db = m_config.connect(connectBy, &m_aside);
    } catch (const DbFailure& e) {
        DatabaseAvailability::refused(m_config.displayName(), e.detail()); // outside the pool's lock, as the connect
        lock.lock();
        --m_opening;
        ++m_counts.connectFailures;
        if (retry || !m_failing)
            m_retryAt = Clock::now() + nextBackoff();
        m_failing = true;
        m_released.notify_all();
        throw DbFailure(e.detail(), false, databaseAway(), DbFailure::Kind::Unavailable);
    } catch (...) {
        lock.lock();
        --m_opening;
        m_released.notify_all();
        throw;
    }
    DatabaseAvailability::accepted(m_config.displayName());
    lock.lock();
    --m_opening;
    ++m_counts.opened;
    m_failing = false;
    m_backoff = {};
    ServerDatabase* raw = db.get();
    m_busy.emplace(raw, std::move(db));
    *fresh = true;
    // Waiters held back by the failure may open their own now.
    m_released.notify_all();
    return *raw;
}

ConnectionPool::Clock::duration ConnectionPool::nextBackoff()
{
    m_backoff = m_backoff == Clock::duration{} ? Clock::duration(m_options.backoffFirst)
                                               : std::min<Clock::duration>(m_backoff * 2, m_options.backoffMost);
    // Between half and the whole delay, so that servers that lost the database together do
    // not all come back at the same instant.
    thread_local std::minstd_rand random{std::random_device{}()};
    const auto half = m_backoff / 2;
    std::uniform_int_distribution<Clock::rep> spread(0, half.count());
    return half + Clock::duration(spread(random));
}

void ConnectionPool::release(ServerDatabase& db, bool broken)
{
    std::vector<std::unique_ptr<ServerDatabase>> closing;
    bool several = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_busy.find(&db);
        if (found == m_busy.end())
            return;
        const Clock::time_point now = Clock::now();
        if (broken || aged(db, now)) {
            if (!broken)
                ++m_counts.closedAged;
            closing.push_back(std::move(found->second));
        } else {
            m_idle.push_back({std::move(found->second), now});
        }
        m_busy.erase(found);
        // A host that stopped answering leaves the others of its connections waiting as long:
        // they go, and the next connects try the rest of the list first.
        if (broken && db.stoppedAnswering() && !db.endpoint().empty()) {
            m_aside.setAside(db.endpoint());
            const std::string endpoint = db.endpoint();
            const auto same = std::stable_partition(m_idle.begin(), m_idle.end(), [&](const Idle& i) { return i.db->endpoint() != endpoint; });
            for (auto it = same; it != m_idle.end(); ++it)
                closing.push_back(std::move(it->db));
            m_idle.erase(same, m_idle.end());
            several = true;
        }
    }
    if (several)
        m_released.notify_all();
    else
        m_released.notify_one();
    // closing goes out of scope here, outside the lock: a goodbye to the database may take a while.
}

void ConnectionPool::reap()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const Clock::duration shortest = m_options.maxLifetime.count() > 0 ? std::min<Clock::duration>(m_options.idle, m_options.maxLifetime)
                                                                      : Clock::duration(m_options.idle);
    const auto period = std::clamp<Clock::duration>(shortest / 4, std::chrono::milliseconds(50), std::chrono::seconds(5));
    while (!m_stopping) {
        m_reaperWake.wait_for(lock, period);
        const Clock::time_point now = Clock::now();
        const Clock::time_point old = now - m_options.idle;
        std::vector<std::unique_ptr<ServerDatabase>> closing;
        // The oldest are at the front: the most recently used stay warm.
        auto it = m_idle.begin();
        while (it != m_idle.end() && it->since <= old) {
            closing.push_back(std::move(it->db));
            ++it;
        }
        m_idle.erase(m_idle.begin(), it);
        m_counts.closedIdle += closing.size();
        // Those past their lifetime go too, however recently used.
        const auto young = std::stable_partition(m_idle.begin(), m_idle.end(), [&](const Idle& i) { return !aged(*i.db, now); });
        for (auto aged = young; aged != m_idle.end(); ++aged)
            closing.push_back(std::move(aged->db));
        m_counts.closedAged += size_t(m_idle.end() - young);
        m_idle.erase(young, m_idle.end());
        if (!closing.empty()) {
            lock.unlock();
            closing.clear();
            lock.lock();
        }
    }
    m_idle.clear();
}

ConnectionPool::Stats ConnectionPool::stats() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Stats s = m_counts;
    s.size = m_options.size;
    s.inUse = int(m_busy.size());
    s.open = int(m_busy.size() + m_idle.size());
    s.waiting = m_waiting;
    return s;
}

bool ConnectionPool::reachable() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_failing;
}
