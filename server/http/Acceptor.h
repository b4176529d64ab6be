#pragma once

#include <QString>

#include <functional>
#include <sys/socket.h>
#include <thread>

class Heartbeats;

/// New connections are accepted here, on a thread of our own, and handed on (to
/// libmicrohttpd, which spreads added connections over its HTTP threads). Left to accept
/// themselves, the HTTP threads race for the listening socket and the first awake takes several
/// in a row: 16 clients that connect together could all land on one thread, and a kept-alive
/// connection stays on its thread, so every call waited behind 15 others on one core.
class Acceptor {
public:
    /// Takes an accepted, non-blocking socket; it owns it from then on.
    using HandOver = std::function<void(int fd, const sockaddr* address, socklen_t length)>;

    Acceptor() = default;
    ~Acceptor(); // stop()
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    /// Takes over a bound, listening socket; false with the reason when it cannot be used.
    /// The socket is closed by stop() from then on, whether or not the acceptor ran.
    bool open(int listeningFd, QString* why);

    /// Accepts on a thread of its own until stop(). Under a watchdog an idle acceptor wakes
    /// now and then to beat, to show it still goes round.
    void start(HandOver handOver, Heartbeats* heartbeats);

    /// Ends the thread and closes the listening socket: no new connection from here on.
    void stop();

private:
    void run(const HandOver& handOver, Heartbeats* heartbeats);

    int m_listening = -1;
    int m_wake = -1; // an eventfd: stop() ends the thread through it
    std::thread m_thread;
};
