/*
 * Runs jobs from one mutex-guarded queue on a fixed set of threads. Posting wakes one thread,
 * which runs the job outside the lock; finishing sets the stop flag, wakes all threads and joins
 * them.
 */
#include "WorkerPool.h"

WorkerPool::WorkerPool(int threads, size_t maxQueued)
    : m_maxQueued(maxQueued)
{
    for (int k = 0; k < std::max(1, threads); ++k)
        m_threads.emplace_back([this]() { run(); });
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
        // Lets the destructor call finish again after an explicit call.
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

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this]() { return m_stopping || !m_jobs.empty(); });
            // Empty here means stopping; until then, queued jobs are still taken.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
