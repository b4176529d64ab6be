/*
 * Threads started by the constructor take jobs in arrival order from one queue guarded by a mutex.
 * post adds a job and wakes one thread; finish raises the stop flag, wakes them all and joins
 * them.
 */
#include "WorkerPool.h"

#include "Heartbeats.h"

WorkerPool::WorkerPool(int threads, size_t maxQueued, Heartbeats* heartbeats)
    : m_maxQueued(maxQueued)
    , m_heartbeats(heartbeats)
{
    // Zero or a negative count still gives one thread.
    for (int k = 0; k < std::max(1, threads); ++k)
        m_threads.emplace_back([this, k]() { run(k); });
}

WorkerPool::~WorkerPool()
{
    finish();
}

void WorkerPool::finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        // A second finish, such as the destructor's after an explicit call, finds nothing
        // joinable.
        if (t.joinable())
            t.join();
    }
}

bool WorkerPool::post(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping || m_jobs.size() >= m_maxQueued)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkerPool::run(int index)
{
    const auto hasWork = [this]() { return m_stopping || !m_jobs.empty(); };
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_heartbeats) {
                // A job that never ends stops the beats of its thread.
                m_heartbeats->workerBeat(index);
                while (!m_wake.wait_for(lock, m_heartbeats->period(), hasWork))
                    m_heartbeats->workerBeat(index);
            } else {
                m_wake.wait(lock, hasWork);
            }
            // An empty queue here means the pool is stopping; with jobs left, a stopping thread
            // keeps running them.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs outside the lock, so other threads and post are not held up by it.
        job();
    }
}

size_t WorkerPool::queued()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size();
}
