#pragma once

#include <functional>
#include <thread>
#include <utility>
#include <vector>

/// The threads of a test, joined on every way out of it. A failing check returns from the test
/// at once, and a std::thread still joinable when it goes out of scope ends the whole run
/// (std::terminate): with these, the check fails its test and the suite goes on.
///
/// Threads that wait for something the test holds (a lock, a flag, a paused server) would keep
/// the join waiting for ever, so join() first runs the release given at construction, once:
///
///     std::atomic<bool> done{false};
///     JoinedThreads callers([&] { done = true; });
///     callers.start([&] { while (!done) call(); });
///     QVERIFY(...);      // returns early: the destructor sets done and joins
///     callers.join();    // the usual way out
///
/// Declare it after whatever its threads use, so that it is destroyed (and joined) first.
class JoinedThreads {
public:
    explicit JoinedThreads(std::function<void()> release = {}) : m_release(std::move(release)) {}
    ~JoinedThreads() { join(); }
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;

    template<typename Function>
    void start(Function&& function)
    {
        m_threads.emplace_back(std::forward<Function>(function));
    }

    /// Runs the release (the first time), then waits for every thread to end.
    void join()
    {
        if (m_release)
            std::exchange(m_release, nullptr)();
        for (std::thread& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
        m_threads.clear();
    }

private:
    std::function<void()> m_release;
    std::vector<std::thread> m_threads;
};
