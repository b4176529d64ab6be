// The server over a PostgreSQL primary and its hot standby, as a site runs it: readiness that
// answers within its bound whatever the database does, a standby too far behind that is not
// ready, a frozen standby that prefer-standby servers leave for the primary, connections that
// end at their lifetime, and the name the server gives its sessions.

#include "AppServerProcess.h"
#include "RawConnection.h"
#include "RpcTestClient.h"
#include "SuiteCluster.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <csignal>

namespace {

/// The value of one sample line of the metrics ("name{labels} value"), -1 when absent.
double sample(const QByteArray& metrics, const QString& series)
{
    const QStringList lines = QString::fromUtf8(metrics).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}

/// The status of GET /health/ready on a connection of its own; 0 when no answer came within
/// guardMs.
int readiness(int port, int guardMs = 10000, QByteArray* head = nullptr)
{
    RawConnection connection(port);
    if (!connection.send("GET /health/ready HTTP/1.1\r\nHost: x\r\n\r\n"))
        return 0;
    const QByteArray answer = connection.head(guardMs);
    if (head)
        *head = answer;
    const QList<QByteArray> words = answer.split(' ');
    return words.size() > 1 ? words[1].toInt() : 0;
}

/// A cluster's processes stopped (SIGSTOP) for as long as the guard lives, continued on every
/// way out of the test.
class Paused {
public:
    explicit Paused(const PostgresCluster& cluster) : m_ids(cluster.processIds())
    {
        for (const qint64 id : m_ids)
            ::kill(pid_t(id), SIGSTOP);
    }
    ~Paused()
    {
        for (const qint64 id : m_ids)
            ::kill(pid_t(id), SIGCONT);
    }
    bool any() const { return !m_ids.isEmpty(); }

private:
    QList<qint64> m_ids;
};

bool ok(RpcTestClient& client)
{
    try {
        return client.call(QStringLiteral("getItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}).ok;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

class tst_AppServerStandby : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readinessAnswersWithinItsBoundOnAPausedDatabase();
    void standbyBehindItsBoundIsNotReady();
    void frozenStandbySendsPreferStandbyCallsToThePrimary();
    void connectionsEndAtTheirLifetime();
    void sessionsCarryTheServersName_data();
    void sessionsCarryTheServersName();

private:
    /// A URL over the standby then the primary, or the one cluster alone.
    QString urlOf(const QList<const PostgresCluster*>& clusters, const QString& extra = {}) const;
    /// Runs SQL on a cluster's demo database as its superuser.
    bool exec(const PostgresCluster& cluster, const QString& sql, QVariant* value = nullptr);

    PostgresCluster m_primary;
    PostgresCluster m_standby;
};

void tst_AppServerStandby::initTestCase()
{
    START_SUITE_CLUSTER(m_primary);
    QVERIFY2(m_primary.createDatabase(QStringLiteral("delivery")), qPrintable(m_primary.errorString()));
    QString output;
    QCOMPARE(AppServerProcess::createDemo(m_primary.url(QStringLiteral("delivery")), 60, &output), 0);
    QVERIFY2(m_standby.startStandbyOf(m_primary), qPrintable(m_standby.errorString()));
    QVariant recovering;
    QVERIFY(exec(m_standby, QStringLiteral("SELECT pg_is_in_recovery()"), &recovering));
    QVERIFY(recovering.toBool());
}

void tst_AppServerStandby::cleanupTestCase()
{
    m_standby.stop();
    m_primary.stop();
}

QString tst_AppServerStandby::urlOf(const QList<const PostgresCluster*>& clusters, const QString& extra) const
{
    QStringList hosts;
    QStringList ports;
    for (const PostgresCluster* cluster : clusters) {
        hosts << cluster->socketDir();
        ports << QString::number(cluster->port());
    }
    QString url = QStringLiteral("postgresql://%1@/delivery?host=%2&port=%3").arg(m_primary.user(), hosts.join(','), ports.join(','));
    if (!extra.isEmpty())
        url += QLatin1Char('&') + extra;
    return url;
}

bool tst_AppServerStandby::exec(const PostgresCluster& cluster, const QString& sql, QVariant* value)
{
    const QString name = QStringLiteral("standby-suite-%1").arg(cluster.port());
    bool done = false;
    {
        QSqlDatabase db = cluster.sqlConnection(QStringLiteral("delivery"), name);
        if (db.open()) {
            QSqlQuery query(db);
            done = query.exec(sql);
            if (!done)
                qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
            if (done && value && query.next())
                *value = query.value(0);
        } else {
            qWarning("%s", qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

void tst_AppServerStandby::readinessAnswersWithinItsBoundOnAPausedDatabase()
{
    // A server that has no connection open yet: its check must connect, and a database whose
    // port takes the connect and answers nothing must not hold it for libpq's connect_timeout.
    AppServerProcess server;
    QVERIFY2(server.start(urlOf({&m_primary}), 0, false), qPrintable(server.errorString()));
    {
        const Paused paused(m_primary);
        QVERIFY(paused.any());
        QByteArray head;
        QCOMPARE(readiness(server.port(), 6000, &head), 503);
        // And again with the connection the first check left behind it broken, if any.
        QCOMPARE(readiness(server.port(), 6000), 503);
    }
    QTRY_COMPARE_WITH_TIMEOUT(readiness(server.port()), 200, 20000);
    // Now with a connection of the pool open and idle.
    RpcTestClient client(server.port());
    QVERIFY(ok(client));
    {
        const Paused paused(m_primary);
        QCOMPARE(readiness(server.port(), 6000), 503);
    }
    QTRY_COMPARE_WITH_TIMEOUT(readiness(server.port()), 200, 20000);
}

void tst_AppServerStandby::standbyBehindItsBoundIsNotReady()
{
    AppServerProcess server;
    QVERIFY2(server.start(urlOf({&m_standby}), 0, false, {QStringLiteral("--db-max-replay-lag-ms"), QStringLiteral("1000")}),
             qPrintable(server.errorString()));
    QCOMPARE(readiness(server.port()), 200);
    RpcTestClient client(server.port());
    QCOMPARE(sample(client.get("/metrics").body, R"(appserver_db_role{role="standby"})"), 1.0);
    QCOMPARE(sample(client.get("/metrics").body, R"(appserver_db_role{role="primary"})"), 0.0);

    // A transaction replayed first, so that the standby knows when its last one was (a standby
    // that has replayed none since it started cannot say how far behind it is).
    QVERIFY(exec(m_primary, QStringLiteral("CREATE TABLE IF NOT EXISTS atraso (n integer)")));
    QVERIFY(exec(m_primary, QStringLiteral("INSERT INTO atraso VALUES (0)")));
    auto replayed = [this] {
        QVariant rows;
        return exec(m_standby, QStringLiteral("SELECT count(*) FROM atraso"), &rows) && rows.toInt() >= 1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(replayed(), 20000);
    // The standby stops replaying while the primary goes on writing: it falls behind.
    QVERIFY(exec(m_standby, QStringLiteral("SELECT pg_wal_replay_pause()")));
    struct Resume {
        tst_AppServerStandby* suite;
        ~Resume() { suite->exec(suite->m_standby, QStringLiteral("SELECT pg_wal_replay_resume()")); }
    } resume{this};
    QVERIFY(exec(m_primary, QStringLiteral("INSERT INTO atraso VALUES (1)")));
    QTRY_COMPARE_WITH_TIMEOUT(readiness(server.port()), 503, 20000);
    RpcTestClient page(server.port());
    const RpcTestClient::Reply why = page.get("/health/ready");
    QVERIFY2(QString::fromUtf8(why.body).contains(QStringLiteral("réplica")), why.body.constData());
    QVERIFY(sample(page.get("/metrics").body, "appserver_db_replay_lag_seconds") > 1.0);

    // Caught up again, it is ready again.
    QVERIFY(exec(m_standby, QStringLiteral("SELECT pg_wal_replay_resume()")));
    QTRY_COMPARE_WITH_TIMEOUT(readiness(server.port()), 200, 20000);
}

void tst_AppServerStandby::frozenStandbySendsPreferStandbyCallsToThePrimary()
{
    const int statementTimeoutMs = 3000;
    AppServerProcess server;
    QVERIFY2(server.start(urlOf({&m_standby, &m_primary}, QStringLiteral("target_session_attrs=prefer-standby")), 0, false,
                          {QStringLiteral("--statement-timeout-ms"), QString::number(statementTimeoutMs)}),
             qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    QVERIFY(ok(client));
    QCOMPARE(readiness(server.port()), 200);
    RpcTestClient page(server.port());
    QCOMPARE(sample(page.get("/metrics").body, R"(appserver_db_role{role="standby"})"), 1.0);

    const Paused paused(m_standby);
    QVERIFY(paused.any());
    // The call that finds its standby connection unanswered fails once its statement's bound
    // is over; the next go to the primary, however many connections led to the standby.
    // One call may take all of it: the bound is on the time to the first answer, not on a try.
    QElapsedTimer sinceFrozen;
    sinceFrozen.start();
    QTRY_VERIFY_WITH_TIMEOUT(ok(client), 3 * statementTimeoutMs);
    QVERIFY2(sinceFrozen.elapsed() < 3 * statementTimeoutMs, qPrintable(QStringLiteral("%1 ms").arg(sinceFrozen.elapsed())));
    for (int k = 0; k < 5; ++k)
        QVERIFY(ok(client));
    QCOMPARE(readiness(server.port()), 200);
    QCOMPARE(sample(page.get("/metrics").body, R"(appserver_db_role{role="primary"})"), 1.0);
    QVERIFY(sample(page.get("/metrics").body, R"(appserver_call_errors_total{kind="statement_timeout"})") >= 1.0);
    // The failure's log line names the request it was written for.
    static const QRegularExpression named(QStringLiteral("\\[[0-9a-f]{16}\\] getItens: falha no banco"));
    QVERIFY2(named.match(server.standardError()).hasMatch(), qPrintable(server.standardError()));
}

void tst_AppServerStandby::connectionsEndAtTheirLifetime()
{
    // After a failover the pool's connections must follow the URL's list again: a connection
    // lives no longer than its lifetime, however busy.
    AppServerProcess server;
    QVERIFY2(server.start(urlOf({&m_primary}), 0, false, {QStringLiteral("--db-max-lifetime"), QStringLiteral("1")}),
             qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    QVERIFY(ok(client));
    auto aged = [&] {
        ok(client); // kept busy: never idle long enough for the idle time-out
        return sample(client.get("/metrics").body, "appserver_db_connections_closed_aged_total") >= 1.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(aged(), 20000);
    QCOMPARE(sample(client.get("/metrics").body, "appserver_db_connections_closed_idle_total"), 0.0);
    QVERIFY(ok(client));
}

void tst_AppServerStandby::sessionsCarryTheServersName_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("name");
    QTest::newRow("the server's") << QString() << "appserver";
    QTest::newRow("the URL's") << "application_name=consulta-filial-3" << "consulta-filial-3";
}

void tst_AppServerStandby::sessionsCarryTheServersName()
{
    QFETCH(QString, extra);
    QFETCH(QString, name);
    AppServerProcess server;
    QVERIFY2(server.start(urlOf({&m_primary}, extra), 0, false), qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    QVERIFY(ok(client));
    QVariant sessions;
    QVERIFY(exec(m_primary, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = '%1'").arg(name), &sessions));
    QVERIFY2(sessions.toInt() >= 1, qPrintable(sessions.toString()));
}

QTEST_GUILESS_MAIN(tst_AppServerStandby)
#include "tst_AppServerStandby.moc"
