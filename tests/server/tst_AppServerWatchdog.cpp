// systemd's watchdog: the server pings only while its accept loop runs and a worker can take a
// call, so a server whose every worker hangs goes silent and is restarted.

#include "AppServerProcess.h"
#include "Heartbeats.h"
#include "RpcTestClient.h"
#include "SuiteCluster.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const QStringList list = {"0001", "PFC", "", "T", "", "T"};

double sample(int port, const QString& series)
{
    RpcTestClient client(port);
    const QStringList lines = QString::fromUtf8(client.get("/metrics").body).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}

/// The server's last word about the watchdog.
QString lastWatchdogLine(AppServerProcess& server)
{
    const QStringList lines = server.standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype k = lines.size() - 1; k >= 0; --k)
        if (lines[k].contains(QLatin1String("watchdog:")))
            return lines[k];
    return QString();
}

/// What systemd listens on for Type=notify and the watchdog: a datagram socket.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }
    bool bound() const { return m_bound; }
    QByteArray path() const { return m_path; }

    /// The next message within `wait`; empty when none came.
    QByteArray next(std::chrono::milliseconds wait)
    {
        timeval time{long(wait.count() / 1000), long(wait.count() % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
        char message[512] = {};
        const ssize_t got = ::recv(m_fd, message, sizeof message - 1, 0);
        return got > 0 ? QByteArray(message, int(got)) : QByteArray();
    }
    /// Waits for a message that holds `text`; false when none came within `wait`.
    bool waitFor(const char* text, std::chrono::milliseconds wait)
    {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (next(100ms).contains(text))
                return true;
        }
        return false;
    }
    /// Throws away what has arrived so far.
    void drain()
    {
        char message[512];
        while (::recv(m_fd, message, sizeof message, MSG_DONTWAIT) > 0) {
        }
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace

class tst_AppServerWatchdog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aliveWhileTheLoopsBeat_data();
    void aliveWhileTheLoopsBeat();
    void pingsStopWhileEveryWorkerHangs();
    void noWatchdogNoPings();

private:
    PostgresCluster m_cluster;
    QSqlDatabase m_sql;
    QTemporaryDir m_dir;
};

void tst_AppServerWatchdog::initTestCase()
{
    START_SUITE_CLUSTER(m_cluster);
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("delivery")), qPrintable(m_cluster.errorString()));
    QString output;
    QVERIFY2(AppServerProcess::createDemo(m_cluster.url(QStringLiteral("delivery")), 100, &output) == 0, qPrintable(output));
    m_sql = m_cluster.sqlConnection(QStringLiteral("delivery"), QStringLiteral("watchdog"));
    QVERIFY2(m_sql.open(), qPrintable(m_sql.lastError().text()));
}

void tst_AppServerWatchdog::cleanupTestCase()
{
    m_sql.close();
    m_sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("watchdog"));
    m_cluster.stop();
}

void tst_AppServerWatchdog::aliveWhileTheLoopsBeat_data()
{
    QTest::addColumn<int>("acceptorAgoMs");
    QTest::addColumn<QList<int>>("workersAgoMs");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<QString>("why");
    QTest::newRow("every loop beat") << 100 << QList<int>{100, 100, 100} << true << QString();
    QTest::newRow("one worker in a long call") << 100 << QList<int>{5000, 100, 100} << true << QString();
    QTest::newRow("all but one worker held") << 100 << QList<int>{5000, 5000, 900} << true << QString();
    QTest::newRow("every worker held") << 100 << QList<int>{5000, 5000, 1500} << false << "todos os 3 trabalhadores presos numa chamada há mais de 1.5 s";
    QTest::newRow("acceptor silent") << 3000 << QList<int>{100, 100, 100} << false << "o laço que aceita conexões não responde há 3.0 s";
}

void tst_AppServerWatchdog::aliveWhileTheLoopsBeat()
{
    QFETCH(int, acceptorAgoMs);
    QFETCH(QList<int>, workersAgoMs);
    QFETCH(bool, alive);
    QFETCH(QString, why);
    Heartbeats beats(250ms, int(workersAgoMs.size()));
    const Heartbeats::Clock::time_point now = Heartbeats::Clock::now() + 1h;
    beats.acceptorBeat(now - std::chrono::milliseconds(acceptorAgoMs));
    for (int k = 0; k < workersAgoMs.size(); ++k)
        beats.workerBeat(k, now - std::chrono::milliseconds(workersAgoMs[k]));
    QString said;
    QCOMPARE(beats.alive(now, 1s, &said), alive);
    QCOMPARE(said, why);
}

void tst_AppServerWatchdog::pingsStopWhileEveryWorkerHangs()
{
    NotifySocket notify(m_dir.filePath(QStringLiteral("watchdog.sock")));
    QVERIFY(notify.bound());
    // A watchdog of 1 s: the loops beat every 0.25 s; a worker held for 0.5 s counts as hung.
    qputenv("NOTIFY_SOCKET", notify.path());
    qputenv("WATCHDOG_USEC", "1000000");
    AppServerProcess server;
    const bool started = server.start(m_cluster.url(QStringLiteral("delivery")), 0, false,
                                      {"--workers", "2", "--db-connections", "6", "--statement-timeout-ms", "0"});
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    QVERIFY2(started, qPrintable(server.errorString()));
    QVERIFY(notify.waitFor("READY=1", 30s));
    QVERIFY(notify.waitFor("WATCHDOG=1", 30s));

    // Every worker waits on a lock the test holds, with no statement time-out to end the wait.
    // Whatever fails below, the lock goes and the callers are joined.
    QVERIFY(m_sql.transaction());
    QSqlQuery lock(m_sql);
    QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE PREVENDA IN ACCESS EXCLUSIVE MODE")), qPrintable(lock.lastError().text()));
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    struct Release {
        QSqlDatabase& sql;
        std::vector<std::thread>& callers;
        void operator()()
        {
            if (callers.empty())
                return;
            sql.rollback();
            for (std::thread& caller : callers)
                caller.join();
            callers.clear();
        }
        ~Release() { (*this)(); }
    } release{m_sql, callers};
    for (int k = 0; k < 2; ++k)
        callers.emplace_back([&answered, port = server.port()]() {
            if (RpcTestClient(port).call(QStringLiteral("getDelivery"), list).ok)
                ++answered;
        });

    // Both workers are in their calls, held; the watchdog's last word is that it went silent.
    QTRY_COMPARE_WITH_TIMEOUT(sample(server.port(), QStringLiteral("appserver_db_pool_in_use")), 2.0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(lastWatchdogLine(server).contains(QStringLiteral("sem sinal de vida ao systemd: todos os 2 trabalhadores presos")), 30000);
    // From then on, not one ping while the workers hang; the process itself still answers.
    notify.drain();
    QCOMPARE(RpcTestClient(server.port()).get("/health/live").status, 200);
    const QByteArray during = notify.next(2s);
    QVERIFY2(!during.contains("WATCHDOG=1"), during.constData());
    QCOMPARE(answered.load(), 0);

    // The lock goes, the calls are answered, the pings come back.
    release();
    QCOMPARE(answered.load(), 2);
    QVERIFY(notify.waitFor("WATCHDOG=1", 30s));
    QTRY_VERIFY(lastWatchdogLine(server).contains(QStringLiteral("o servidor voltou a responder")));
    server.stop();
}

void tst_AppServerWatchdog::noWatchdogNoPings()
{
    // Without WATCHDOG_USEC the server tells systemd it is ready, and pings nothing.
    NotifySocket notify(m_dir.filePath(QStringLiteral("plain.sock")));
    QVERIFY(notify.bound());
    qputenv("NOTIFY_SOCKET", notify.path());
    AppServerProcess server;
    const bool started = server.start({}, 40);
    qunsetenv("NOTIFY_SOCKET");
    QVERIFY2(started, qPrintable(server.errorString()));
    QVERIFY(notify.waitFor("READY=1", 30s));
    QCOMPARE(RpcTestClient(server.port()).call(QStringLiteral("getDelivery"), list).ok, true);
    server.stop();
    const QByteArray after = notify.next(5s);
    QVERIFY2(after.contains("STOPPING=1"), after.constData());
    QVERIFY(!server.standardError().contains(QStringLiteral("watchdog:")));
}

QTEST_GUILESS_MAIN(tst_AppServerWatchdog)
#include "tst_AppServerWatchdog.moc"
