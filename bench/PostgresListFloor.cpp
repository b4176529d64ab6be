/*
 * Runs one statement on PostgreSQL directly through libpq, to set against the server's times, and
 * fetches a server answer whose bytes can be written again. The constructor opens the database
 * connection and a loopback socket pair with a thread that drains it; ask isOk before measuring.
 * Both row-by-row measures start with send and collect results until libpq returns null, which
 * frees the connection for the next query. All measures share that one connection, so they must
 * run one after another.
 */
#include "PostgresListFloor.h"

#include "PostgresDatabase.h"

#include <httplib.h>
#include <libpq-fe.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/// Every column of every row read, as the server reads them (the text and its length).
size_t readRows(const PGresult* r)
{
    size_t bytes = 0;
    const int columns = PQnfields(r);
    for (int row = 0, count = PQntuples(r); row < count; ++row) {
        // A null adds nothing, another value its length plus 1, so even an empty text counts.
        for (int c = 0; c < columns; ++c)
            bytes += PQgetisnull(r, row, c) ? 0 : size_t(PQgetlength(r, row, c)) + (PQgetvalue(r, row, c) != nullptr);
    }
    return bytes;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

} // namespace

PostgresListFloor::PostgresListFloor(const std::string& conninfo, const DeliveryQuery& query)
    : m_sql(PostgresDatabase::numberedPlaceholders(query.sql)), m_values(query.values)
{
    m_conn = PQconnectdb(conninfo.c_str());
    PQsetClientEncoding(m_conn, "UTF8");
    PQclear(PQexec(m_conn, "SET jit = off")); // as the server's connections
    // These pointers lead into m_values, which must not change after this.
    for (const std::string& v : m_values)
        m_pointers.push_back(v.c_str());

    // A loopback TCP connection, and a thread that reads whatever comes on it.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
    // reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 1);
    // The connection completes in the listener's queue, so one thread can connect first and accept
    // afterwards.
    m_writer = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(m_writer, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int one = 1;
    ::setsockopt(m_writer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int reader = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    // The thread owns its end of the socket and closes it once recv reports the end or an error.
    m_reader = std::thread([reader] {
        std::vector<char> buffer(1 << 16);
        size_t total = 0;
        for (;;) {
            const ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            total += size_t(n);
        }
        ::close(reader);
        (void)total;
    });
}

PostgresListFloor::~PostgresListFloor()
{
    ::shutdown(m_writer, SHUT_RDWR);
    ::close(m_writer);
    // The shutdown above ends the thread's recv; without it this join would wait forever.
    m_reader.join();
    PQfinish(m_conn);
}

bool PostgresListFloor::isOk() const
{
    return PQstatus(m_conn) == CONNECTION_OK;
}

void PostgresListFloor::send()
{
    PQsendQueryParams(m_conn, m_sql.c_str(), int(m_pointers.size()), nullptr, m_pointers.data(), nullptr, nullptr, 0);
    // Must come right after the query is sent and before its first result, or libpq collects all
    // the rows first.
    PQsetSingleRowMode(m_conn);
}

int PostgresListFloor::rowByRow()
{
    send();
    int count = 0;
    // Each row arrives as a result of its own, followed by an empty closing one. Reading on to
    // null is required before another query can be sent.
    while (PGresult* r = PQgetResult(m_conn)) {
        if (PQresultStatus(r) == PGRES_SINGLE_TUPLE && readRows(r) > 0)
            ++count;
        PQclear(r);
    }
    return count;
}

int PostgresListFloor::rowByRowWriting(const std::string& bytes, int expectedRows)
{
    constexpr size_t block = 64 * 1024; // as the server's answer blocks
    const double perRow = expectedRows > 0 ? double(bytes.size()) / expectedRows : 0;
    std::string out;
    out.reserve(block);
    size_t written = 0; // of bytes, copied into out so far
    send();
    int count = 0;
    while (PGresult* r = PQgetResult(m_conn)) {
        if (PQresultStatus(r) == PGRES_SINGLE_TUPLE && readRows(r) > 0) {
            ++count;
            // Computed from the running count, so rounding does not add up; the minimum holds if
            // more rows come than expected.
            const size_t upTo = std::min(bytes.size(), size_t(perRow * count));
            while (written < upTo) {
                // With 2500 bytes a row, 65000 are waiting after row 26. Row 27 adds 536 to fill
                // the 65536-byte block, which is sent, and the other 1964 start the next.
                const size_t piece = std::min(upTo - written, block - out.size());
                out.append(bytes, written, piece);
                written += piece;
                if (out.size() == block) {
                    writeAll(m_writer, out.data(), out.size());
                    out.clear();
                }
            }
        }
        PQclear(r);
    }
    // Sends what rounding or a smaller row count left over; with no expected rows, that is the
    // whole body.
    out.append(bytes, written, std::string::npos);
    writeAll(m_writer, out.data(), out.size());
    return count;
}

int PostgresListFloor::wholeResult()
{
    PGresult* r = PQexecParams(m_conn, m_sql.c_str(), int(m_pointers.size()), nullptr, m_pointers.data(), nullptr, nullptr, 0);
    const int rows = readRows(r) > 0 ? PQntuples(r) : 0;
    PQclear(r);
    return rows;
}

// Returns an empty string when the call fails or the status is not 200; reading may pause for up
// to 600 seconds.
std::string answerBody(int port, const std::string& request)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600, 0);
    const auto res = client.Post("/rdm/Pdx47200.rdmConsDelivery", request, "application/json");
    return res && res->status == 200 ? res->body : std::string();
}
