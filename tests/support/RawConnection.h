#pragma once

#include <QByteArray>

/// A plain blocking TCP connection to a server on loopback, for requests that no well-behaved
/// client sends (broken framing, dripping headers, bodies that never end) and for probes that
/// want the bare cost of a call. POSIX sockets, as the server's own.
class RawConnection {
public:
    /// Connects to 127.0.0.1:port with Nagle's algorithm off; isOpen() tells whether it worked.
    /// receiveBuffer, when given, is the socket's receive buffer (SO_RCVBUF) in bytes: a small
    /// one makes a client that does not read stall the server's writes at once.
    explicit RawConnection(int port, int receiveBuffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    /// Sends every byte; false once the server has closed the connection.
    bool send(const QByteArray& bytes);

    /// The status of the next answer, 0 when the connection ended without one. Reads up to the
    /// end of the headers only; the wait is a guard against a hung caller, not a measure.
    int status(int guardMs = 60000);

    /// The head of the next answer (status line and headers, up to the blank line); what
    /// follows stays for the next read. Empty when the connection ended without one.
    QByteArray head(int guardMs = 60000);

    /// Reads the next answer whole (Content-Length framing, or chunked as a long answer comes),
    /// so the connection can carry another call; its status, 0 on failure or when a chunked
    /// answer is cut short.
    int answer(int guardMs = 60000);

    /// Reads up to `bytes` of whatever comes and drops them (a slow reader); false once the
    /// connection ended or nothing came within the guard.
    bool discard(int bytes, int guardMs = 60000);

    /// True once the server has sent something, which stays unread for the next read.
    bool answerArriving(int guardMs = 60000);

    /// True when the server closes the connection before the guard time is up.
    bool closedByServer(int guardMs);

    void close();

private:
    /// Reads more into m_pending; false when the guard ran out or the connection ended.
    bool readMore(int guardMs);

    int m_fd = -1;
    QByteArray m_pending;
};
