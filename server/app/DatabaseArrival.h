#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/// The server database's set-up tried again and again, on a thread of its own, for a server
/// started while its PostgreSQL was away: the server serves meanwhile (live, not ready), and
/// the main loop reads the outcome. The delay between tries doubles up to a few seconds.
class DatabaseArrival {
public:
    enum class State { Waiting, Prepared, Failed };
    /// What one try found: the database prepared, still away, or there but unfit to serve.
    using Try = std::function<State()>;

    explicit DatabaseArrival(Try attempt, std::chrono::milliseconds first = std::chrono::milliseconds(250),
                             std::chrono::milliseconds most = std::chrono::seconds(2));
    ~DatabaseArrival(); // stops trying, waiting for a try under way
    DatabaseArrival(const DatabaseArrival&) = delete;
    DatabaseArrival& operator=(const DatabaseArrival&) = delete;

    State state() const;

private:
    void run(Try attempt, std::chrono::milliseconds delay, std::chrono::milliseconds most);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    State m_state = State::Waiting;
    std::thread m_thread;
};
