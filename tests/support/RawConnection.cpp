/*
 * Speaks raw HTTP/1.1 over a blocking loopback socket and finds the end of each answer itself. The
 * parsing readers work on m_pending, which readMore() fills in whatever pieces arrive, so it may
 * hold the end of one answer and the start of the next. head() and answer() cut off just what they
 * consumed and keep the rest, while status() and discard() empty the buffer, so a body still on
 * its way would be taken for the next answer. m_fd is -1 once the socket is closed.
 */
#include "RawConnection.h"

#include <QRegularExpression>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawConnection::RawConnection(int port, int receiveBuffer)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (receiveBuffer > 0) // before the connect, so that the window it announces is small
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // A failed socket() ends here too: connect() refuses the descriptor -1, and close() leaves it
    // as it is.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        close();
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawConnection::send(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL
        // turns a write to a closed connection into an error return; without it SIGPIPE would end
        // the test process.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool RawConnection::readMore(int guardMs)
{
    pollfd p{m_fd, POLLIN, 0};
    // The guard applies to each wait anew, so an answer that drips in can take longer than guardMs
    // in total.
    if (::poll(&p, 1, guardMs) <= 0)
        return false;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    m_pending.append(buffer, n);
    return true;
}

namespace {

int statusOf(const QByteArray& head)
{
    static const QRegularExpression line(QStringLiteral("^HTTP/1\\.1 (\\d{3}) "));
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(head));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

int RawConnection::status(int guardMs)
{
    while (!m_pending.contains("\r\n\r\n")) {
        if (!readMore(guardMs))
            break;
    }
    const int result = statusOf(m_pending);
    m_pending.clear();
    return result;
}

QByteArray RawConnection::head(int guardMs)
{
    qsizetype end;
    while ((end = m_pending.indexOf("\r\n\r\n")) < 0) {
        if (!readMore(guardMs))
            return {};
    }
    const QByteArray result = m_pending.left(end + 4);
    m_pending.remove(0, end + 4);
    return result;
}

int RawConnection::answer(int guardMs)
{
    qsizetype headerEnd = -1;
    qsizetype length = 0;
    bool chunked = false;
    for (;;) {
        if (headerEnd < 0 && (headerEnd = m_pending.indexOf("\r\n\r\n")) >= 0) {
            const QString head = QString::fromLatin1(m_pending.left(headerEnd + 2));
            static const QRegularExpression contentLength(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
            static const QRegularExpression chunkedCoding(QStringLiteral("(?i)\r\ntransfer-encoding: *chunked"));
            const QRegularExpressionMatch m = contentLength.match(head);
            // Without a Content-Length the body counts as empty, and the answer ends with its
            // blank line.
            length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            chunked = chunkedCoding.match(head).hasMatch();
        }
        if (headerEnd >= 0 && chunked) {
            // A long answer comes in chunks: its end is the chunk of size zero.
            qsizetype at = headerEnd + 4;
            bool complete = false;
            for (;;) {
                // The walk restarts at the first chunk after each read. For the body
                // "5\r\nhello\r\n0\r\n\r\n", counted from its start, at goes from 0 to 10, the
                // zero chunk's line ends at 11, the closing line break is at 13 and length becomes
                // 15.
                const qsizetype lineEnd = m_pending.indexOf("\r\n", at);
                if (lineEnd < 0)
                    break;
                bool ok = false;
                const qsizetype size = m_pending.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok)
                    break;
                if (size == 0) {
                    const qsizetype trailerEnd = m_pending.indexOf("\r\n", lineEnd + 2);
                    if (trailerEnd >= 0) {
                        length = trailerEnd + 2 - (headerEnd + 4);
                        complete = true;
                    }
                    break;
                }
                if (m_pending.size() < lineEnd + 2 + size + 2)
                    break;
                at = lineEnd + 2 + size + 2;
            }
            if (complete)
                break;
        } else if (headerEnd >= 0 && m_pending.size() >= headerEnd + 4 + length) {
            break;
        }
        if (!readMore(guardMs)) {
            // A body shorter than its Content-Length still yields the status from the head, while
            // an unfinished chunked one yields 0.
            const int result = headerEnd >= 0 && !chunked ? statusOf(m_pending) : 0;
            m_pending.clear();
            return result;
        }
    }
    const int result = statusOf(m_pending);
    m_pending.remove(0, headerEnd + 4 + length);
    return result;
}

bool RawConnection::discard(int bytes, int guardMs)
{
    m_pending.clear();
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, guardMs) <= 0)
        return false;
    char buffer[65536];
    return ::recv(m_fd, buffer, size_t(std::min<int>(bytes, int(sizeof buffer))), 0) > 0;
}

bool RawConnection::answerArriving(int guardMs)
{
    pollfd p{m_fd, POLLIN, 0};
    char byte;
    return !m_pending.isEmpty() || (::poll(&p, 1, guardMs) > 0 && ::recv(m_fd, &byte, 1, MSG_PEEK) == 1);
}

bool RawConnection::closedByServer(int guardMs)
{
    pollfd p{m_fd, POLLIN, 0};
    char byte;
    // Arriving data also makes the socket readable; then one byte is taken and lost and the result
    // is false, so the answers must be read before this call. recv() gives 0 for an orderly close
    // and -1 for a reset.
    return ::poll(&p, 1, guardMs) > 0 && ::recv(m_fd, &byte, 1, 0) <= 0;
}

void RawConnection::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
