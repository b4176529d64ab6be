/*
 * Turns a host and port into one listening TCP socket and tells whether an address stays on this
 * machine. Opening resolves the host, tries the results in order and keeps the first that binds
 * and listens, then reads port and loopback flag back from the kernel. The descriptor belongs to
 * the object until it is released; the port and flag stay readable afterwards.
 */
#include "ListenSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool isLoopback(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

} // namespace

ListenSocket::~ListenSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ListenSocket::open(const QString& host, int port, QString* error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    // A null node together with AI_PASSIVE yields the wildcard address, so an empty host listens
    // on all interfaces.
    if (const int rc = ::getaddrinfo(name.isEmpty() ? nullptr : name.constData(), service.constData(), &hints, &found); rc != 0) {
        *error = QStringLiteral("endereço %1 desconhecido (%2).").arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return false;
    }
    int lastErrno = 0;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            // Saved before close(), which may overwrite errno; the message below reports the last
            // failure.
            lastErrno = errno;
            ::close(fd);
            continue;
        }
        // Asks the kernel, because with port 0 the real port is known only after the bind.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        m_loopback = isLoopback(reinterpret_cast<sockaddr*>(&bound));
        m_fd = fd;
        break;
    }
    ::freeaddrinfo(found);
    if (m_fd >= 0)
        return true;
    if (lastErrno == EADDRINUSE)
        *error = QStringLiteral("a porta %1 de %2 já está em uso (outro appserver?).").arg(port).arg(host);
    else
        *error = QStringLiteral("não foi possível escutar em %1:%2 (%3).").arg(host).arg(port).arg(QString::fromLocal8Bit(std::strerror(lastErrno)));
    return false;
}

bool ListenSocket::isLoopbackHost(const QString& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    // An empty host is refused here because open() would bind it to the wildcard address.
    if (name.isEmpty() || ::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0)
        return false;
    bool all = true;
    for (const addrinfo* a = found; a; a = a->ai_next)
        all = all && isLoopback(a->ai_addr);
    ::freeaddrinfo(found);
    return all;
}

int ListenSocket::release()
{
    const int fd = m_fd;
    // Keeps the destructor from closing a descriptor that now has another owner.
    m_fd = -1;
    return fd;
}
