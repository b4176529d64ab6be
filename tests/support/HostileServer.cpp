/*
 * Serves HTTP by hand on a loopback socket, in one background thread, so that a test controls each
 * byte of an answer. serve() accepts one client at a time and serveConnection() reads its
 * requests: a GET gets a fixed empty JSON object, anything else goes to the writer given at
 * construction. All waiting goes through waitFor(), which looks at m_stop between short polls;
 * that is how the destructor gets the thread to end.
 */
#include "HostileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How long one wait for the socket lasts before the stop flag is looked at again.
constexpr int pollMs = 50;

/// Waits until fd can be read (or written); false when the server stops first.
bool waitFor(int fd, short events, const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, pollMs);
        // A hang-up or socket error also counts as ready; the recv or send that follows reports
        // it.
        if (n > 0)
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

} // namespace

HostileServer::HostileServer(Writer writer)
    : m_writer(std::move(writer))
{
    // The port stays 0 in address, so bind picks a free one and getsockname reads it back. The
    // thread starts last, once the socket listens and m_port is set.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 8) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("HostileServer");
        std::abort();
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

HostileServer::~HostileServer()
{
    m_stop = true;
    // Joined before the close, since the thread still polls m_listen until it sees the flag.
    m_thread.join();
    ::close(m_listen);
}

std::string HostileServer::chunk(const std::string& bytes)
{
    char size[32];
    // The size is in hexadecimal: 26 bytes give "1a". An empty string gives "0\r\n\r\n", which
    // ends a chunked body.
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

void HostileServer::serve()
{
    // One client at a time: the connection under test.
    while (waitFor(m_listen, POLLIN, m_stop)) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serveConnection(fd);
        ::close(fd);
    }
}

void HostileServer::serveConnection(int fd)
{
    const Send send = [this, fd](const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            if (!waitFor(fd, POLLOUT, m_stop))
                return false;
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone into an error return instead of a SIGPIPE that would end the test.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    };
    std::string pending;
    while (true) {
        // A request: its head, then the body its Content-Length says.
        size_t headEnd;
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            if (!waitFor(fd, POLLIN, m_stop))
                return;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            pending.append(buffer, size_t(n));
        }
        const std::string head = pending.substr(0, headEnd);
        // Stays 0 without a Content-Length, so the request ends with its head.
        size_t bodyLength = 0;
        for (const char* name : {"Content-Length:", "content-length:"}) {
            const size_t at = head.find(name);
            if (at != std::string::npos)
                bodyLength = std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
        }
        while (pending.size() < headEnd + 4 + bodyLength) {
            if (!waitFor(fd, POLLIN, m_stop))
                return;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            pending.append(buffer, size_t(n));
        }
        // Drops just this request: a head of 100 bytes and a body of 20 make 100 + 4 + 20 = 124.
        // Bytes after that belong to the next request.
        pending.erase(0, headEnd + 4 + bodyLength);
        if (head.rfind("GET ", 0) == 0) {
            if (!send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"))
                return;
            continue;
        }
        // Counted before the writer runs, so calls() includes an answer still being written.
        ++m_calls;
        m_writer(send);
        // Silent from here: the client decides when the exchange ends.
        char buffer[4096];
        while (waitFor(fd, POLLIN, m_stop) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        return;
    }
}
