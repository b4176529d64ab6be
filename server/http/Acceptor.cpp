/*
 * Runs one loop that polls two descriptors, the listening socket and an eventfd that stop() writes
 * to. Each accepted socket goes straight to the hand-over function on the acceptor's own thread,
 * so a slow hand-over delays the next accept. open() has to succeed before start().
 */
#include "Acceptor.h"

#include "Heartbeats.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Acceptor::~Acceptor()
{
    stop();
}

bool Acceptor::open(int listeningFd, QString* why)
{
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (m_wake < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_listening = listeningFd;
    // Non-blocking: a connection that its client resets between the poll and the accept
    // would otherwise leave the acceptor waiting in accept, and the stop waiting for it.
    if (const int flags = ::fcntl(listeningFd, F_GETFL); flags < 0 || ::fcntl(listeningFd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        // stop() comes after the reason is taken, as its close calls could change errno.
        stop();
        return false;
    }
    return true;
}

void Acceptor::start(HandOver handOver, Heartbeats* heartbeats)
{
    m_thread = std::thread([this, handOver = std::move(handOver), heartbeats]() { run(handOver, heartbeats); });
}

void Acceptor::run(const HandOver& handOver, Heartbeats* heartbeats)
{
    pollfd watch[2] = {{m_listening, POLLIN, 0}, {m_wake, POLLIN, 0}};
    // Without heartbeats the poll waits for ever; with them it times out after one period, and the
    // loop goes round to beat again.
    const int wait = heartbeats ? int(heartbeats->period().count()) : -1;
    for (;;) {
        if (heartbeats)
            heartbeats->acceptorBeat();
        watch[0].revents = watch[1].revents = 0;
        if (const int ready = ::poll(watch, 2, wait); ready <= 0) {
            if (ready == 0 || errno == EINTR)
                continue;
            return;
        }
        // Looked at before the socket, so a stop wins over connections still in the backlog.
        if (watch[1].revents != 0)
            return;
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        // On Linux an accepted socket does not inherit O_NONBLOCK from the listening one, so it is
        // asked for here.
        const int fd = ::accept4(m_listening, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: wait a moment instead of spinning on the backlog.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        handOver(fd, reinterpret_cast<const sockaddr*>(&address), length);
    }
}

void Acceptor::stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // The eventfd stays readable once written, so the wake-up is not lost if the thread is
        // between two polls.
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    // Closed only after the join, or the thread could poll a descriptor number already reused.
    // Setting both to -1 lets stop() run again from the destructor.
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_listening >= 0)
        ::close(m_listening);
    m_wake = m_listening = -1;
}
