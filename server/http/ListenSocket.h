#pragma once

#include <QString>

/// The server's listening socket, bound before the HTTP layer starts so that a port in use is
/// a clear error at start-up. It sets SO_REUSEADDR (a restart may bind at once over connections
/// still in TIME_WAIT) and never SO_REUSEPORT: with it a second server on the same address
/// would start too, and the kernel would split the calls between the two.
class ListenSocket {
public:
    ListenSocket() = default;
    ~ListenSocket(); // closes a socket that was not handed over
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    /// Binds and listens on host:port (a numeric address or a name; port 0 picks a free one).
    /// False with a Portuguese message in *error.
    bool open(const QString& host, int port, QString* error);

    int fd() const { return m_fd; }
    int port() const { return m_port; }
    /// True when the bound address is a loopback one (127.0.0.0/8, ::1): only this machine reaches it.
    bool loopback() const { return m_loopback; }

    /// True when every address the host name stands for is a loopback one; decided before
    /// anything is bound.
    static bool isLoopbackHost(const QString& host);

    /// Gives the socket away (to the HTTP layer, which closes it).
    int release();

private:
    int m_fd = -1;
    int m_port = -1;
    bool m_loopback = false;
};
