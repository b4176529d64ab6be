#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Heartbeats;

/// A fixed number of threads that run queued jobs in order. The threads live as long as the
/// pool, so that whatever a job keeps per thread (a database connection) is kept between jobs:
/// the pool's size is the number of database connections. The queue is bounded; a job that
/// does not fit is refused, so that a burst of calls cannot grow the server without end.
class WorkerPool {
public:
    /// With heartbeats, each thread beats as it goes round, and an idle one wakes to beat.
    WorkerPool(int threads, size_t maxQueued, Heartbeats* heartbeats = nullptr);
    ~WorkerPool(); // finish()

    /// Takes no more jobs, runs what is queued, and waits for the threads to end. Once it
    /// returns no job runs any more; post() refuses from its start on.
    void finish();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Queues a job; false when the queue is full or the pool finishing (the job is not run).
    bool post(std::function<void()> job);

    int threadCount() const { return int(m_threads.size()); }

    /// Jobs waiting for a thread now.
    size_t queued();

private:
    void run(int index);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    size_t m_maxQueued;
    bool m_stopping = false;
    Heartbeats* m_heartbeats;
    std::vector<std::thread> m_threads;
};
