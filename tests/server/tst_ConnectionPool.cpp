// The pool's connect delay over a database that takes connections and never answers them (a
// listening socket that nobody accepts on): no PostgreSQL is needed to see how it backs off.

#include "ConnectionPool.h"
#include "DatabaseConfig.h"
#include "ServerDatabase.h"
#include "JoinedThreads.h"

#include <QTest>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/// A TCP port on loopback whose connections the kernel completes and nobody answers: libpq
/// waits for the server's first word until its connect_timeout.
class SilentPort {
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 64) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

bool connectFails(ConnectionPool& pool)
{
    try {
        bool fresh = false;
        pool.release(pool.acquire(&fresh), true);
        return false;
    } catch (const DbFailure&) {
        return true;
    }
}

} // namespace

class tst_ConnectionPool : public QObject {
    Q_OBJECT

private slots:
    void aBurstOfFailedConnectsCountsAsOneFailure();
};

void tst_ConnectionPool::aBurstOfFailedConnectsCountsAsOneFailure()
{
    // When the database goes away, every call that was opening a connection fails with it. They
    // are one failure: the next try comes after the first delay, not after one doubled for each
    // of them (ten would put it past the cap, and a database back in a second stayed refused).
    SilentPort silent;
    QVERIFY(silent.port() > 0);
    QString error;
    const std::optional<DatabaseConfig> config = DatabaseConfig::fromUrl(
        QStringLiteral("postgresql://app@127.0.0.1:%1/pool?connect_timeout=2").arg(silent.port()), &error);
    QVERIFY2(config, qPrintable(error));
    ConnectionPool::Options options;
    options.size = 16;
    options.backoffFirst = std::chrono::milliseconds(100);
    options.backoffMost = std::chrono::minutes(10);
    ConnectionPool pool(*config, options);
    constexpr int burst = 10;
    std::atomic<int> failed{0};
    {
        JoinedThreads callers;
        for (int i = 0; i < burst; ++i)
            callers.start([&] {
                if (connectFails(pool))
                    ++failed;
            });
        callers.join();
    }
    QCOMPARE(failed.load(), burst);
    const unsigned long long afterBurst = pool.stats().connectFailures;
    QVERIFY(afterBurst >= 1);
    QVERIFY(!pool.reachable());
    // The retry is made (and fails on the silent port) once the first delay is over; a delay
    // doubled for each failure of the burst would hold it back for minutes.
    QTRY_VERIFY_WITH_TIMEOUT(connectFails(pool) && pool.stats().connectFailures > afterBurst, 20000);
}

QTEST_GUILESS_MAIN(tst_ConnectionPool)
#include "tst_ConnectionPool.moc"
