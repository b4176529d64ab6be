// A stop on PostgreSQL, where the short calls are queued to the pipelines: a call still waiting
// for the database when the drain's time is up is waited for, since its answer goes to a
// connection the server still holds, and the log says why the stop takes longer.

#include "AppServerProcess.h"
#include "RpcTestClient.h"
#include "SuiteCluster.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <thread>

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

const QStringList items = {"0001", "0000000002"};

} // namespace

class tst_AppServerDrain : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void queuedCallPastTheDrainIsWaitedForAndAnswered();

private:
    PostgresCluster m_cluster{PostgresCluster::Options{}};
    QSqlDatabase m_sql;
};

void tst_AppServerDrain::initTestCase()
{
    START_SUITE_CLUSTER(m_cluster);
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("delivery")), qPrintable(m_cluster.errorString()));
    QString output;
    QVERIFY2(AppServerProcess::createDemo(m_cluster.url(QStringLiteral("delivery")), 50, &output) == 0, qPrintable(output));
    m_sql = m_cluster.sqlConnection(QStringLiteral("delivery"), QStringLiteral("drain"));
    QVERIFY2(m_sql.open(), qPrintable(m_sql.lastError().text()));
}

void tst_AppServerDrain::cleanupTestCase()
{
    m_sql.close();
    m_sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("drain"));
    m_cluster.stop();
}

void tst_AppServerDrain::queuedCallPastTheDrainIsWaitedForAndAnswered()
{
    AppServerProcess server;
    QVERIFY2(server.start(m_cluster.url(QStringLiteral("delivery")), 0, false, {"--statement-timeout-ms", "0", "--drain-timeout", "1"}),
             qPrintable(server.errorString()));
    // The items held locked: the call's statement waits in the database for as long as the lock.
    QVERIFY(m_sql.transaction());
    QSqlQuery lock(m_sql);
    QVERIFY(lock.exec(QStringLiteral("LOCK TABLE ITPREVENDA IN ACCESS EXCLUSIVE MODE")));
    Wire::Rpc::Response answer;
    std::thread caller([&answer, port = server.port()]() { answer = RpcTestClient(port).call("getItens", items); });
    struct Join {
        std::thread& thread;
        QSqlDatabase& sql;
        ~Join()
        {
            sql.rollback(); // a failed check still lets the call end
            if (thread.joinable())
                thread.join();
        }
    } join{caller, m_sql};
    QTRY_COMPARE(sample(server.port(), "appserver_db_pool_in_use"), 1.0);
    QVERIFY(server.signal(SIGTERM));
    QTRY_VERIFY2_WITH_TIMEOUT(server.standardError().contains(QStringLiteral(
                                  "encerramento: 1 chamada(s) ainda esperam o banco; o servidor para quando responderem.")),
                              qPrintable(server.standardError()), 10000);
    QVERIFY(server.isRunning()); // past the drain, the queued call still holds the stop
    m_sql.rollback();
    QVERIFY(server.waitForExit(10000));
    caller.join();
    QCOMPARE(server.exitCode(), 0);
    QVERIFY2(answer.ok, qPrintable(answer.errorMessage)); // its answer reached its client
}

QTEST_GUILESS_MAIN(tst_AppServerDrain)
#include "tst_AppServerDrain.moc"
