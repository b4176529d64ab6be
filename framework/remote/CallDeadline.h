#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/// A deadline over a whole blocking call. The socket library's time-outs count per read, so an
/// answer that drips a byte at a time would never trip them; this watch runs the given action
/// (cutting the socket) once the call as a whole has taken too long.
///
///     CallDeadline::Scope scope(deadline, ms, [&] { client.stop(); });
///     ... the blocking call ...
///     if (scope.expired()) ...
///
/// The watch thread starts with the first call and serves every later one.
class CallDeadline {
public:
    CallDeadline() = default;
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    /// Arms the deadline for one call and disarms it when it goes out of scope.
    class Scope {
    public:
        Scope(CallDeadline& deadline, int milliseconds, std::function<void()> onExpiry);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        /// True when the action ran: the call was cut short.
        bool expired() const;

    private:
        CallDeadline& m_deadline;
    };

private:
    void watch();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stopping = false;
    bool m_armed = false;
    bool m_expired = false;
    std::chrono::steady_clock::time_point m_due;
    std::function<void()> m_onExpiry;
};
