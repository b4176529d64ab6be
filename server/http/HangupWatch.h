#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

class AnswerSink;

/// Watches the sockets of the calls that run on workers, for their clients hanging up. While a
/// call runs its connection is suspended, so libmicrohttpd looks at it no more, and a client
/// that gave up (the screen's Cancelar) would leave the call reading the database for nobody
/// until its statement ends. The watch looks at every such socket a few times a second and
/// cancels the call of one whose peer has closed, which interrupts its statement.
class HangupWatch {
public:
    HangupWatch() = default;
    ~HangupWatch(); // stop()
    HangupWatch(const HangupWatch&) = delete;
    HangupWatch& operator=(const HangupWatch&) = delete;

    /// The thread that looks every period, while any socket is watched; until stop().
    void start(std::chrono::milliseconds period = std::chrono::milliseconds(100));
    void stop();

    /// Watches `fd` for as long as it lives: once its peer has hung up, the sink's call is
    /// cancelled (once, on the watch's thread). After it ends the sink is never touched again.
    class Watched {
    public:
        Watched(HangupWatch& watch, int fd, AnswerSink& sink);
        ~Watched();
        Watched(const Watched&) = delete;
        Watched& operator=(const Watched&) = delete;

    private:
        HangupWatch& m_watch;
        unsigned long long m_id = 0;
    };

    /// Looks once at every watched socket (the thread's own step; tests call it too).
    void look();

private:
    struct Entry {
        int fd;
        AnswerSink* sink;
    };
    void lookLocked();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<unsigned long long, Entry> m_entries;
    unsigned long long m_nextId = 1;
    bool m_stop = false;
    std::thread m_thread;
};
