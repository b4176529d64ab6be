// Several appservers over one PostgreSQL with a small max_connections: each holds a bounded
// pool, a call that finds every connection busy waits a little and then gets a clear -32000,
// idle connections go back to the database, a hung or absent database ends the call instead of
// holding it, and reconnects back off while the database is away.

#include "AppServerProcess.h"
#include "JoinedThreads.h"
#include "SuiteCluster.h"
#include "RpcTestClient.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <csignal>
#include <stdexcept>

namespace {

double sample(int port, const QString& series)
{
    RpcTestClient client(port);
    const QStringList lines = QString::fromUtf8(client.get("/metrics").body).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}

/// Stops every process of the cluster (SIGSTOP), as a database that hangs: read again until no
/// new one shows, since a backend forked while the list was read would otherwise answer.
QList<qint64> freeze(const PostgresCluster& cluster)
{
    QList<qint64> stopped;
    for (bool more = true; more;) {
        more = false;
        for (const qint64 pid : cluster.processIds()) {
            if (stopped.contains(pid))
                continue;
            if (::kill(pid_t(pid), SIGSTOP) == 0) {
                stopped.append(pid);
                more = true;
            }
        }
    }
    return stopped;
}

const QStringList items = {"0001", "0000000002"};
const QStringList list = {"0001", "PFC", "", "T", "", "T"};

} // namespace

class tst_AppServerPool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void threeServersServeConcurrentCallsWithinMaxConnections();
    void fullPoolAnswersAClearErrorAfterItsWait();
    void idleConnectionsAreGivenBack();
    void longStatementAndHungDatabaseEndTheCall();
    void hungDatabaseEndsTheCallsQueuedBehindWithinTheirBound();
    void hungDatabaseEndsAListReadRowByRow_data();
    void hungDatabaseEndsAListReadRowByRow();
    void readinessOfAHungDatabaseIsToldWithinSeconds_data();
    void readinessOfAHungDatabaseIsToldWithinSeconds();
    void secondStopSignalEndsAtOnce();
    void urlWithSeveralHostsAndOptionsIsTakenAsLibpqTakesIt();
    void absentDatabaseIsTriedAgainWithBackoff();
    void serverStartedBeforeItsDatabaseBecomesReadyWhenItComes();

private:
    /// The database URL with a name the server's connections carry in pg_stat_activity.
    QString url(const QString& application, const QString& more = {}) const;
    /// The connections to the demo database whose application name starts so.
    int connectionsOf(const QString& application);
    /// Holds a table locked, so that the calls that read it wait, until released: the items
    /// (getItens) or the orders (getDelivery, a long call with a connection of its own).
    bool lock(const char* table);
    bool lockItems() { return lock("ITPREVENDA"); }
    bool lockOrders() { return lock("PREVENDA"); }
    void releaseItems();

    PostgresCluster m_cluster{PostgresCluster::Options{QStringLiteral("postgres"), {}, 0, {QStringLiteral("max_connections=20")}}};
    QSqlDatabase m_sql;
};

QString tst_AppServerPool::url(const QString& application, const QString& more) const
{
    return m_cluster.url(QStringLiteral("delivery")) + QStringLiteral("&application_name=") + application + more;
}

void tst_AppServerPool::initTestCase()
{
    START_SUITE_CLUSTER(m_cluster);
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("delivery")), qPrintable(m_cluster.errorString()));
    QString output;
    QVERIFY2(AppServerProcess::createDemo(m_cluster.url(QStringLiteral("delivery")), 200, &output) == 0, qPrintable(output));
    m_sql = m_cluster.sqlConnection(QStringLiteral("delivery"), QStringLiteral("pool"));
    QVERIFY2(m_sql.open(), qPrintable(m_sql.lastError().text()));
}

void tst_AppServerPool::cleanupTestCase()
{
    for (const qint64 pid : m_cluster.processIds())
        ::kill(pid_t(pid), SIGCONT);
    m_sql.close();
    m_sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("pool"));
    m_cluster.stop();
}

int tst_AppServerPool::connectionsOf(const QString& application)
{
    QSqlQuery q(m_sql);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = 'delivery' AND application_name LIKE '%1%'").arg(application))
        || !q.next())
        return -1;
    return q.value(0).toInt();
}

bool tst_AppServerPool::lock(const char* table)
{
    if (!m_sql.transaction())
        return false;
    QSqlQuery q(m_sql);
    return q.exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(QLatin1String(table)));
}

void tst_AppServerPool::releaseItems()
{
    m_sql.rollback();
}

void tst_AppServerPool::threeServersServeConcurrentCallsWithinMaxConnections()
{
    // 3 x 5 connections fit in max_connections 20 (beside the test's own); 3 x 8 workers would not.
    AppServerProcess servers[3];
    for (int s = 0; s < 3; ++s)
        QVERIFY2(servers[s].start(url(QStringLiteral("tres%1").arg(s)), 0, false, {"--db-connections", "5", "--workers", "8"}),
                 qPrintable(servers[s].errorString()));
    std::atomic<int> failed{0};
    std::atomic<int> answered{0};
    JoinedThreads callers;
    for (int s = 0; s < 3; ++s) {
        for (int t = 0; t < 8; ++t) {
            callers.start([&, port = servers[s].port(), t]() {
                RpcTestClient client(port);
                for (int k = 0; k < 40; ++k) {
                    try {
                        const bool ok = (k + t) % 4 == 0 ? client.call("getDelivery", {"0001", "PFC", "", "T", "", "T"}).ok
                                                         : client.call("getItens", items).ok;
                        ++(ok ? answered : failed);
                    } catch (const std::exception&) {
                        ++failed;
                    }
                }
            });
        }
    }
    callers.join();
    QCOMPARE(failed.load(), 0);
    QCOMPARE(answered.load(), 3 * 8 * 40);
    QVERIFY(connectionsOf(QStringLiteral("tres")) <= 15);
    for (AppServerProcess& server : servers) {
        QVERIFY(sample(server.port(), "appserver_db_pool_open") <= 5);
        QCOMPARE(sample(server.port(), "appserver_db_pool_size"), 5.0);
        QCOMPARE(sample(server.port(), "appserver_db_connect_failures_total"), 0.0);
        QCOMPARE(sample(server.port(), "appserver_db_pool_wait_timeouts_total"), 0.0);
    }
}

void tst_AppServerPool::fullPoolAnswersAClearErrorAfterItsWait()
{
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("cheio")), 0, false, {"--db-connections", "2", "--db-wait-ms", "300", "--workers", "4"}),
             qPrintable(server.errorString()));
    std::atomic<int> held{0};
    JoinedThreads holders([this] { releaseItems(); });
    QVERIFY(lockOrders());
    // Two lists wait on the lock, each holding one of the two connections.
    for (int k = 0; k < 2; ++k)
        holders.start([&, port = server.port()]() {
            try {
                if (RpcTestClient(port).call("getDelivery", list).ok)
                    ++held;
            } catch (const std::exception&) {
                // not held: counted by the check below
            }
        });
    QTRY_COMPARE(sample(server.port(), "appserver_db_pool_in_use"), 2.0);
    QElapsedTimer clock;
    clock.start();
    RpcTestClient third(server.port());
    const Wire::Rpc::Response refused = third.call("getItens", items);
    const qint64 waited = clock.elapsed();
    // Loaded is not broken: the database answers the calls that hold the connections.
    const int ready = RpcTestClient(server.port()).get("/health/ready").status;
    holders.join(); // the lock goes first
    QCOMPARE(refused.errorCode, -32000);
    QVERIFY2(refused.errorMessage.contains(QStringLiteral("2 conexões")) && refused.errorMessage.contains(QStringLiteral("ocupadas")),
             qPrintable(refused.errorMessage));
    QVERIFY2(waited >= 250, qPrintable(QString::number(waited)));
    QCOMPARE(held.load(), 2); // the waiting calls were answered once the lock went
    QCOMPARE(ready, 200);
    QCOMPARE(sample(server.port(), "appserver_db_pool_wait_timeouts_total"), 2.0); // the call's and the readiness check's
    QVERIFY(third.call("getItens", items).ok);
}

void tst_AppServerPool::idleConnectionsAreGivenBack()
{
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("ocioso")), 0, false, {"--db-connections", "4", "--db-idle-timeout", "1", "--workers", "4"}),
             qPrintable(server.errorString()));
    JoinedThreads callers([this] { releaseItems(); });
    QVERIFY(lockOrders());
    for (int k = 0; k < 3; ++k)
        callers.start([port = server.port()]() {
            try {
                RpcTestClient(port).call("getDelivery", list);
            } catch (const std::exception&) {
                // the connections counted below tell
            }
        });
    QTRY_COMPARE(sample(server.port(), "appserver_db_pool_in_use"), 3.0);
    // Counted while the lock holds them: once the calls are answered, the idle time runs.
    QCOMPARE(connectionsOf(QStringLiteral("ocioso")), 3);
    callers.join();
    QTRY_COMPARE_WITH_TIMEOUT(connectionsOf(QStringLiteral("ocioso")), 0, 10000);
    QCOMPARE(sample(server.port(), "appserver_db_pool_open"), 0.0);
    QCOMPARE(sample(server.port(), "appserver_db_connections_closed_idle_total"), 3.0);
    QVERIFY(RpcTestClient(server.port()).call("getItens", items).ok); // opens a fresh one
}

void tst_AppServerPool::longStatementAndHungDatabaseEndTheCall()
{
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("demora"), QStringLiteral("&connect_timeout=2")), 0, false,
                          {"--db-connections", "2", "--statement-timeout-ms", "400"}),
             qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", items).ok);

    // The database cancels a statement that runs past the time-out.
    QVERIFY(lockItems());
    QElapsedTimer clock;
    clock.start();
    const Wire::Rpc::Response cancelled = client.call("getItens", items);
    const qint64 tookCancelled = clock.elapsed();
    releaseItems();
    QCOMPARE(cancelled.errorCode, -32000);
    QVERIFY2(cancelled.errorMessage.contains(QStringLiteral("não respondeu a tempo")), qPrintable(cancelled.errorMessage));
    QVERIFY2(tookCancelled < 5000, qPrintable(QString::number(tookCancelled)));
    QVERIFY(client.call("getItens", items).ok);

    // A database that stopped answering at all (its processes stopped) cancels nothing: the
    // server stops waiting a moment after the time-out, and says it is not ready.
    const QList<qint64> pids = freeze(m_cluster);
    QVERIFY(!pids.isEmpty());
    clock.restart();
    const Wire::Rpc::Response hung = client.call("getItens", items);
    const qint64 tookHung = clock.elapsed();
    const int ready = RpcTestClient(server.port()).get("/health/ready").status;
    const int live = RpcTestClient(server.port()).get("/health/live").status;
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGCONT);
    QCOMPARE(hung.errorCode, -32000);
    QVERIFY2(hung.errorMessage.contains(QStringLiteral("não respondeu a tempo")), qPrintable(hung.errorMessage));
    QVERIFY2(tookHung < 8000, qPrintable(QString::number(tookHung)));
    QCOMPARE(ready, 503);
    QCOMPARE(live, 200);
    QTRY_COMPARE_WITH_TIMEOUT(RpcTestClient(server.port()).get("/health/ready").status, 200, 15000);
    QVERIFY(client.call("getItens", items).ok);
}

void tst_AppServerPool::hungDatabaseEndsTheCallsQueuedBehindWithinTheirBound()
{
    // One pipeline (two connections at most): a call that comes while another's statement
    // waits for a stopped database waits behind it. It must not then wait again, for a
    // connect or on another connection, past its own bound (the time-out and a second).
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("fila"), QStringLiteral("&connect_timeout=5")), 0, false,
                          {"--db-connections", "2", "--statement-timeout-ms", "4000"}),
             qPrintable(server.errorString()));
    QVERIFY(RpcTestClient(server.port()).call("getItens", items).ok);
    const QList<qint64> pids = freeze(m_cluster);
    QVERIFY(!pids.isEmpty());
    Wire::Rpc::Response first;
    std::atomic<bool> firstEnded{false};
    // Whatever ends the test, the database goes on and the caller is joined.
    JoinedThreads caller([&pids] {
        for (const qint64 pid : pids)
            ::kill(pid_t(pid), SIGCONT);
    });
    caller.start([&first, &firstEnded, port = server.port()] {
        first = RpcTestClient(port).call("getItens", items);
        firstEnded = true;
    });
    // Its statement is out: the pipeline holds its connection while it waits for the answer.
    QTRY_COMPARE(sample(server.port(), "appserver_db_pool_in_use"), 1.0);
    QElapsedTimer clock;
    clock.start();
    const Wire::Rpc::Response second = RpcTestClient(server.port()).call("getItens", {"0002", "0000000003"});
    const qint64 tookSecond = clock.elapsed();
    // The first ends at its own bound, the database still stopped.
    QTRY_VERIFY_WITH_TIMEOUT(firstEnded.load(), 20000);
    caller.join();
    QCOMPARE(first.errorCode, -32000);
    QCOMPARE(second.errorCode, -32000);
    QVERIFY2(second.errorMessage.contains(QStringLiteral("não respondeu a tempo")), qPrintable(second.errorMessage));
    // Its bound is 5 s; before, it waited the first call's 5 s and then a 5 s connect.
    QVERIFY2(tookSecond < 8000, qPrintable(QString::number(tookSecond)));
    QTRY_VERIFY_WITH_TIMEOUT(RpcTestClient(server.port()).call("getItens", items).ok, 20000);
}

void tst_AppServerPool::hungDatabaseEndsAListReadRowByRow_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("params");
    QTest::newRow("orders") << QStringLiteral("getDelivery") << QStringList{"0001", "PFC", "", "T", "", "T"};
    QTest::newRow("consumers") << QStringLiteral("getConsumidor") << QStringList{"", "T"};
}

void tst_AppServerPool::hungDatabaseEndsAListReadRowByRow()
{
    // The lists are read row by row as they are written out; a database that stopped
    // answering is given up there as for any statement, a moment after the time-out.
    QFETCH(QString, method);
    QFETCH(QStringList, params);
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("linhas")), 0, false, {"--db-connections", "2", "--statement-timeout-ms", "400"}),
             qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    QVERIFY(client.call(method, params).ok);
    const QList<qint64> pids = freeze(m_cluster);
    QVERIFY(!pids.isEmpty());
    QElapsedTimer clock;
    clock.start();
    const Wire::Rpc::Response hung = client.call(method, params);
    const qint64 took = clock.elapsed();
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGCONT);
    QCOMPARE(hung.errorCode, -32000);
    QVERIFY2(hung.errorMessage.contains(QStringLiteral("não respondeu a tempo")), qPrintable(hung.errorMessage));
    QVERIFY2(took < 8000, qPrintable(QString::number(took)));
    QVERIFY(client.call(method, params).ok);
}

void tst_AppServerPool::readinessOfAHungDatabaseIsToldWithinSeconds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("default statement time-out") << QStringList{};
    QTest::newRow("no statement time-out") << QStringList{"--statement-timeout-ms", "0"};
}

void tst_AppServerPool::readinessOfAHungDatabaseIsToldWithinSeconds()
{
    // A load balancer waits a couple of seconds for its check; the statement time-out (20 s,
    // or none) is for calls, not for the check of a database that stopped answering.
    QFETCH(QStringList, arguments);
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("pronto"), QStringLiteral("&connect_timeout=2")), 0, false, QStringList{"--db-connections", "2"} + arguments),
             qPrintable(server.errorString()));
    QCOMPARE(RpcTestClient(server.port()).get("/health/ready").status, 200); // leaves an idle connection
    const QList<qint64> pids = freeze(m_cluster);
    QVERIFY(!pids.isEmpty());
    QElapsedTimer clock;
    clock.start();
    const RpcTestClient::Reply ready = RpcTestClient(server.port()).get("/health/ready");
    const qint64 took = clock.elapsed();
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGCONT);
    QCOMPARE(ready.status, 503);
    QVERIFY2(ready.body.contains("respondeu a tempo"), ready.body.constData());
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QTRY_COMPARE_WITH_TIMEOUT(RpcTestClient(server.port()).get("/health/ready").status, 200, 15000);
}

void tst_AppServerPool::secondStopSignalEndsAtOnce()
{
    // Without a statement time-out a call blocked in the database runs as long as the lock
    // lasts, and a stop waits for it; the operator's second signal does not.
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("parar")), 0, false, {"--statement-timeout-ms", "0", "--drain-timeout", "1"}),
             qPrintable(server.errorString()));
    std::atomic<bool> answered{false};
    JoinedThreads caller([this] { releaseItems(); });
    QVERIFY(lockItems());
    caller.start([port = server.port(), &answered]() {
        try {
            RpcTestClient(port).call("getItens", items);
            answered = true;
        } catch (const std::exception&) {
            // cut off by the forced end: no answer
        }
    });
    QTRY_COMPARE(sample(server.port(), "appserver_db_pool_in_use"), 1.0);
    QVERIFY(server.signal(SIGTERM));
    QVERIFY(!server.waitForExit(2500)); // past the drain time-out, the blocked call still runs
    QVERIFY(server.signal(SIGINT));
    const bool ended = server.waitForExit(30000); // while the lock still holds the call
    caller.join();
    QVERIFY(ended);
    QCOMPARE(server.exitCode(), 1);
    QVERIFY(!answered.load());
    const QStringList lines = server.standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.constLast().contains(QStringLiteral("WARN appserver: SIGINT de novo: encerrado sem esperar as 1 chamadas ainda em andamento.")),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_AppServerPool::urlWithSeveralHostsAndOptionsIsTakenAsLibpqTakesIt()
{
    // The first host is a socket folder where no server listens; libpq goes on to the second.
    // The options value has a blank and an "=", as libpq's URLs write it.
    const QString port = QString::number(m_cluster.port());
    const QString url = QStringLiteral("postgresql://") + m_cluster.user() + QStringLiteral("@/delivery?host=/nao-existe,") + m_cluster.socketDir()
        + QStringLiteral("&port=") + port + QLatin1Char(',') + port
        + QStringLiteral("&options=-c%20statement_timeout%3D200&target_session_attrs=read-write&application_name=varios");
    AppServerProcess server;
    QVERIFY2(server.start(url, 0, false, {"--statement-timeout-ms", "0"}), qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", items).ok);
    QCOMPARE(connectionsOf(QStringLiteral("varios")), 1);
}

void tst_AppServerPool::absentDatabaseIsTriedAgainWithBackoff()
{
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("fora")), 0, false, {"--db-connections", "4"}), qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", items).ok);
    QVERIFY2(m_cluster.stopServer(), qPrintable(m_cluster.errorString()));
    // Two seconds of calls while the database is away, and at least 50 of them however long
    // they take: each is answered, and the server knocks at the database a few times, not
    // once per call.
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    QString message;
    while (clock.elapsed() < 2000 || calls < 50) {
        const Wire::Rpc::Response r = RpcTestClient(server.port()).call("getItens", items);
        QCOMPARE(r.errorCode, -32000);
        message = r.errorMessage;
        ++calls;
    }
    QVERIFY2(message.contains(QStringLiteral("não está aceitando conexões")), qPrintable(message));
    const double attempts = sample(server.port(), "appserver_db_connect_failures_total");
    QVERIFY2(attempts >= 1 && attempts <= 10, qPrintable(QString::number(attempts)));
    QCOMPARE(RpcTestClient(server.port()).get("/health/ready").status, 503);
    QCOMPARE(RpcTestClient(server.port()).get("/health/live").status, 200);
    QVERIFY2(m_cluster.startServer(), qPrintable(m_cluster.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(RpcTestClient(server.port()).get("/health/ready").status, 200, 15000);
    QVERIFY(client.call("getItens", items).ok);
    // The operator reads one line when the database went away and one when it came back,
    // however many calls failed in between.
    QTRY_COMPARE(server.standardError().count(QStringLiteral("voltou a aceitar conexões.")), 1);
    const QString log = server.standardError();
    QCOMPARE(log.count(QStringLiteral("não aceita conexões")), 1);
    QVERIFY2(log.indexOf(QStringLiteral("não aceita conexões")) < log.indexOf(QStringLiteral("voltou a aceitar conexões.")), qPrintable(log));
}

void tst_AppServerPool::serverStartedBeforeItsDatabaseBecomesReadyWhenItComes()
{
    // The database's machine boots after the server's: the server does not end (its unit would
    // restart it every two seconds), it waits for the database, live and not ready.
    QVERIFY2(m_cluster.stopServer(), qPrintable(m_cluster.errorString()));
    AppServerProcess server;
    QVERIFY2(server.start(url(QStringLiteral("antes")), 0, false), qPrintable(server.errorString()));
    QCOMPARE(RpcTestClient(server.port()).get("/health/live").status, 200);
    const RpcTestClient::Reply notReady = RpcTestClient(server.port()).get("/health/ready");
    QCOMPARE(notReady.status, 503);
    QVERIFY2(notReady.body.contains("ainda não respondeu"), notReady.body.constData());
    const Wire::Rpc::Response refused = RpcTestClient(server.port()).call("getItens", items);
    QCOMPARE(refused.errorCode, -32000);
    QVERIFY(server.isRunning());

    QVERIFY2(m_cluster.startServer(), qPrintable(m_cluster.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(RpcTestClient(server.port()).get("/health/ready").status, 200, 15000);
    QVERIFY(RpcTestClient(server.port()).call("getItens", items).ok);
    QTRY_VERIFY(server.standardError().contains(QStringLiteral("voltou a aceitar conexões.")));
    const QStringList lines = server.standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList away;
    QStringList back;
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("não aceita conexões")))
            away.append(line);
        if (line.contains(QStringLiteral("voltou a aceitar conexões.")))
            back.append(line);
    }
    QCOMPARE(away.size(), 1);
    QCOMPARE(back.size(), 1);
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z INFO appserver: o banco "));
    QVERIFY2(stamped.match(back.constFirst()).hasMatch(), qPrintable(back.constFirst()));
}

QTEST_GUILESS_MAIN(tst_AppServerPool)
#include "tst_AppServerPool.moc"
