// The pool's connect delay over a database that takes connections and never answers them (a
// listening socket that nobody accepts on): no PostgreSQL is needed to see how it backs off.

#include "ConnectionPool.h"
#include "DatabaseConfig.h"
#include "HostsAside.h"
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
    /// listening false: the port is held and refuses every connection.
    explicit SilentPort(bool listening = true)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || (listening && ::listen(m_fd, 64) != 0)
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
    void hostsSetAsideAreLeftOutOfTheConnect_data();
    void hostsSetAsideAreLeftOutOfTheConnect();
    void aSilentHostIsSetAsideAndTheNextOneTried();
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

void tst_ConnectionPool::hostsSetAsideAreLeftOutOfTheConnect_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("aside");
    QTest::addColumn<QString>("hosts"); // the host, hostaddr and port settings the connect gets
    QTest::newRow("nothing aside") << "postgresql://app@db1:5432,db2:5433/d" << QStringList{} << "host='db1,db2' port='5432,5433'";
    QTest::newRow("the first aside") << "postgresql://app@db1:5432,db2:5433/d" << QStringList{"db1:5432"} << "host='db2' port='5433'";
    QTest::newRow("one port for all") << "postgresql://app@/d?host=/s1,/s2&port=6000" << QStringList{"/s2:6000"} << "host='/s1' port='6000'";
    QTest::newRow("addresses beside the names") << "postgresql://app@/d?host=a,b&hostaddr=10.0.0.1,10.0.0.2&port=1,2"
                                                << QStringList{"a:1"} << "host='b' hostaddr='10.0.0.2' port='2'";
    QTest::newRow("every host aside: all of them") << "postgresql://app@db1:5432,db2:5433/d" << QStringList{"db1:5432", "db2:5433"}
                                                   << "host='db1,db2' port='5432,5433'";
    QTest::newRow("a host of another port") << "postgresql://app@db1:5432,db2:5433/d" << QStringList{"db1:5433"}
                                            << "host='db1,db2' port='5432,5433'";
}

void tst_ConnectionPool::hostsSetAsideAreLeftOutOfTheConnect()
{
    QFETCH(QString, url);
    QFETCH(QStringList, aside);
    QFETCH(QString, hosts);
    QString error;
    const std::optional<DatabaseConfig> config = DatabaseConfig::fromUrl(url, &error);
    QVERIFY2(config, qPrintable(error));
    std::vector<std::string> without;
    for (const QString& endpoint : aside)
        without.push_back(endpoint.toStdString());
    const QString info = QString::fromStdString(config->conninfo(without));
    for (const QString& setting : hosts.split(QLatin1Char(' ')))
        QVERIFY2(info.contains(setting), qPrintable(info));
    QVERIFY2(info.contains(QLatin1String("application_name='appserver'")), qPrintable(info));
}

void tst_ConnectionPool::aSilentHostIsSetAsideAndTheNextOneTried()
{
    // The first host takes the connect and answers nothing (a frozen machine); the second
    // refuses. The connect gives the first its time-out, sets it aside and tries the second in
    // the same connect; the next connect leaves the first out.
    SilentPort silent;
    QVERIFY(silent.port() > 0);
    const SilentPort held(false);
    const int refusing = held.port();
    QVERIFY(refusing > 0);
    QString error;
    const std::optional<DatabaseConfig> config = DatabaseConfig::fromUrl(
        QStringLiteral("postgresql://app@127.0.0.1:%1,127.0.0.1:%2/pool?connect_timeout=2").arg(silent.port()).arg(refusing), &error);
    QVERIFY2(config, qPrintable(error));
    HostsAside aside;
    const std::string silentHost = "127.0.0.1:" + std::to_string(silent.port());
    try {
        config->connect({}, &aside);
        QFAIL("neither host serves");
    } catch (const DbFailure& e) {
        QVERIFY2(e.detail().contains(QString::number(refusing)), qPrintable(e.detail())); // the second was tried
    }
    QVERIFY(aside.isAside(silentHost));
    QVERIFY(!aside.isAside("127.0.0.1:" + std::to_string(refusing)));
    QVERIFY(!QString::fromStdString(config->conninfo(aside.current())).contains(QString::number(silent.port())));
}

QTEST_GUILESS_MAIN(tst_ConnectionPool)
#include "tst_ConnectionPool.moc"
