#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

/// An application server that misbehaves on purpose, on loopback, in a thread of the test: it
/// answers the module check (GET) as the real one does, and each call (POST) with whatever the
/// test writes on the socket, head included: an endless text, a length that is a lie, an error
/// whose message never ends. Once the writer returns, the connection is held open, silent,
/// until the client closes it or the server stops. POSIX sockets, as the server's own.
class HostileServer {
public:
    /// Sends bytes to the client; false once the client has gone.
    using Send = std::function<bool(const std::string& bytes)>;
    using Writer = std::function<void(const Send& send)>;

    explicit HostileServer(Writer writer);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return m_port; }
    /// Calls answered so far.
    int calls() const { return m_calls.load(); }

    /// A chunk of a chunked body.
    static std::string chunk(const std::string& bytes);

private:
    void serve();
    void serveConnection(int fd);

    Writer m_writer;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_calls{0};
    std::thread m_thread;
};
