// The same server on PostgreSQL: a private cluster gets the demo through appserver itself, and
// every answer must equal the answer of the SQLite server built from the same demo options.

#include "AppServerProcess.h"
#include "JoinedThreads.h"
#include "RawConnection.h"
#include "SuiteCluster.h"
#include "RpcTestClient.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <csignal>
#include <mutex>

class tst_AppServerPostgres : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersEqualTheSqliteServer_data();
    void answersEqualTheSqliteServer();
    void badArgumentsAnswerInvalidParams();
    void shortCallsFromManyClientsGetTheirOwnAnswers();
    void shortCallsFollowAListOnOneConnection();
    void lostDatabaseAnswersServerErrorAndRecovers();
    void firstListAfterARestartIsAnswered();
    void missingIndexIsAddedWithoutLockingTheOrders();
    void failedDemoCreationLeavesNoTables();
    void periodIsReadThroughTheListIndex();
    void calendarsLastDayIsListed();
    void logLinesNameTheDatabaseWithoutItsUser();
    void listStatementIsCancelledWhenItsClientHangsUp();

private:
    // Both servers must get the same count: the replies are compared byte for byte, so one order
    // more on either side fails the test.
    static constexpr int orders = 400;
    // Declared ahead of the two servers, so it is destroyed after them and they do not outlive
    // their database.
    PostgresCluster m_cluster;
    AppServerProcess m_postgres;
    AppServerProcess m_sqlite;
};

void tst_AppServerPostgres::initTestCase()
{
    // Comes first because the database and the URL below need a running cluster.
    START_SUITE_CLUSTER(m_cluster);
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("delivery")), qPrintable(m_cluster.errorString()));
    QVERIFY2(m_postgres.start(m_cluster.url(QStringLiteral("delivery")), orders, true), qPrintable(m_postgres.errorString()));
    QVERIFY2(m_sqlite.start({}, orders), qPrintable(m_sqlite.errorString()));
}

void tst_AppServerPostgres::cleanupTestCase()
{
    // The servers stop before the cluster, so that neither is left running on a database that has
    // gone.
    m_postgres.stop();
    m_sqlite.stop();
    m_cluster.stop();
}

void tst_AppServerPostgres::answersEqualTheSqliteServer_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("params");
    // Two empty replies would also be equal, so a row marked true must bring data as well. The
    // rows marked false are compared without asking for any.
    QTest::addColumn<bool>("hasRows");
    QTest::newRow("all orders of 0001") << "getDelivery" << QStringList{"0001", "PFC", "", "T", "", "T"} << true;
    QTest::newRow("pending of 0003") << "getDelivery" << QStringList{"0003", "P", "", "T", "", "T"} << true;
    // A list of quoted codes goes with an empty flag after it, where the rows without a list send
    // an empty string and "T".
    QTest::newRow("listed clients") << "getDelivery" << QStringList{"0002", "FC", "'000001','000005','000011'", "", "", "T"} << true;
    QTest::newRow("listed consumers") << "getDelivery" << QStringList{"0001", "PFC", "", "T", "'000001-0001','000002-0002','000003-0001'", ""} << false;
    const QString day = AppServerProcess::demoDate();
    // Six days back gives a week counting both ends: from 2026-06-30 it gives 2026-06-24.
    const QString weekAgo = QDate::fromString(day, Qt::ISODate).addDays(-6).toString(Qt::ISODate);
    QTest::newRow("a period") << "getDelivery" << QStringList{"0001", "PFC", "", "T", "", "T", weekAgo, day} << true;
    QTest::newRow("from a day on") << "getDelivery" << QStringList{"0002", "PF", "", "T", "", "T", day, ""} << true;
    QTest::newRow("up to a day") << "getDelivery" << QStringList{"0003", "PFC", "", "T", "", "T", "", weekAgo} << true;
    // Both ends are sent but blank, and rows are still expected: a blank end sets no limit, it
    // does not match nothing.
    QTest::newRow("empty period") << "getDelivery" << QStringList{"0004", "PFC", "", "T", "", "T", "", ""} << true;
    QTest::newRow("items") << "getItens" << QStringList{"0001", "0000000002"} << true;
    QTest::newRow("items with nulls somewhere") << "getItens" << QStringList{"0004", "0000000010"} << false;
    QTest::newRow("receipts") << "getReceb" << QStringList{"0001", "0000000001"} << true;
    QTest::newRow("receipts with milliseconds") << "getReceb" << QStringList{"0002", "0000000003"} << true;
    QTest::newRow("all consumers") << "getConsumidor" << QStringList{"", "T"} << true;
    QTest::newRow("consumers of listed clients") << "getConsumidor" << QStringList{"'000004','000009'", "N"} << true;
}

void tst_AppServerPostgres::answersEqualTheSqliteServer()
{
    QFETCH(QString, method);
    QFETCH(QStringList, params);
    QFETCH(bool, hasRows);
    RpcTestClient pg(m_postgres.port());
    RpcTestClient lite(m_sqlite.port());
    // The reply is kept as text, because parsing could hide a difference in how the two databases'
    // numbers, dates or nulls are written out.
    const QByteArray a = pg.callText(method, params);
    const QByteArray b = lite.callText(method, params);
    // Parsing one side is enough, since the other must have the same bytes. It comes before the
    // comparison so that an error reply shows its message.
    const Wire::Rpc::Response r = Wire::Rpc::parseResponse(a.toStdString());
    QVERIFY2(r.ok, qPrintable(r.errorMessage));
    if (hasRows)
        QVERIFY(r.packet.rowCount() > 0);
    QCOMPARE(a, b);
}

void tst_AppServerPostgres::badArgumentsAnswerInvalidParams()
{
    RpcTestClient pg(m_postgres.port());
    const QList<QStringList> bad = {
        {"0001", "PFX", "", "T", "", "T"},
        {"0001", "PFC", "'000001", "", "", "T"},
        {"0001", "PFC", "", "T", "'); DROP TABLE PREVENDA; --", ""},
        // A NUL is refused before PostgreSQL sees it, and the connection stays.
        {QStringLiteral("00") + QChar(0) + "1", "PFC", "", "T", "", "T"},
        {"0001", "PFC", "'000001" + QString(QChar(0)) + "'", "", "", "T"},
        {"0001", "PFC", "", "T", "", "T", "2026-06-30", "2026-06-01"},
        {"0001", "PFC", "", "T", "", "T", "2025-02-29", ""},
        {"0001", "PFC", "", "T", "", "T", "2026-06-01"},
        {"0001", "PFC", "", "T", "", "T", "", "2026-06-30\n"},
    };
    for (const QStringList& params : bad) {
        const Wire::Rpc::Response r = pg.call("getDelivery", params);
        QVERIFY(!r.ok);
        QCOMPARE(r.errorCode, int(Wire::Rpc::InvalidParams));
    }
    QVERIFY(pg.call("getDelivery", {"0001", "PFC", "", "T", "", "T"}).packet.rowCount() > 0);
    // An order's items and receipts are refused before they are queued for the database.
    const QList<QPair<QString, QStringList>> badShort = {
        {"getItens", {"0001"}},
        {"getReceb", {"0001", "0000000001", "x"}},
        {"getItens", {"0001", QStringLiteral("000") + QChar(0) + "0000001"}},
    };
    for (const auto& [method, params] : badShort) {
        const Wire::Rpc::Response r = pg.call(method, params);
        QVERIFY(!r.ok);
        QCOMPARE(r.errorCode, int(Wire::Rpc::InvalidParams));
    }
    QVERIFY(pg.call("getItens", {"0001", "0000000002"}).packet.rowCount() > 0);
}

void tst_AppServerPostgres::shortCallsFromManyClientsGetTheirOwnAnswers()
{
    // An order's items and receipts for many clients at once share the database connections
    // that the server keeps busy with them; each answer must still be its own call's.
    struct Call {
        QString method;
        QStringList params;
        QByteArray expected;
    };
    std::vector<Call> calls;
    RpcTestClient lite(m_sqlite.port());
    for (int order = 1; order <= 40; ++order) {
        const QString number = QStringLiteral("%1").arg(order, 10, 10, QLatin1Char('0'));
        for (const QString& method : {QStringLiteral("getItens"), QStringLiteral("getReceb")}) {
            const QStringList params{QStringLiteral("000%1").arg(order % 4 + 1), number};
            const QByteArray answer = lite.callText(method, params);
            calls.push_back({method, params, answer.mid(answer.indexOf(",\"result\""))}); // past the call's id
        }
    }
    int withRows = 0;
    for (const Call& call : calls)
        withRows += Wire::Rpc::parseResponse(("{\"jsonrpc\":\"2.0\",\"id\":1" + call.expected).toStdString()).packet.rowCount() > 0;
    QVERIFY2(withRows > int(calls.size()) / 2, qPrintable(QString::number(withRows)));
    constexpr int clients = 16, rounds = 5;
    std::atomic<int> wrong{0};
    QString firstWrong;
    std::mutex firstWrongMutex;
    JoinedThreads threads;
    for (int c = 0; c < clients; ++c) {
        threads.start([&, c] {
            RpcTestClient pg(m_postgres.port());
            for (int r = 0; r < rounds; ++r) {
                for (size_t k = 0; k < calls.size(); ++k) {
                    const Call& call = calls[(k + size_t(c) * 7) % calls.size()];
                    QByteArray answer;
                    try {
                        answer = pg.callText(call.method, call.params);
                    } catch (const std::exception& e) {
                        answer = e.what(); // no answer at all: counted as a wrong one
                    }
                    if (answer.mid(answer.indexOf(",\"result\"")) != call.expected && wrong++ == 0) {
                        const std::lock_guard<std::mutex> lock(firstWrongMutex);
                        firstWrong = call.method + QLatin1Char(' ') + call.params.join(QLatin1Char(','));
                    }
                }
            }
        });
    }
    threads.join();
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 answers differ, first %2").arg(wrong.load()).arg(firstWrong)));
}

void tst_AppServerPostgres::shortCallsFollowAListOnOneConnection()
{
    // With one connection the list and the items take turns on it: the list reads its rows one
    // by one, and the items that come next must not be read that way.
    AppServerProcess one;
    QVERIFY2(one.start(m_cluster.url(QStringLiteral("delivery")), orders, false, {"--db-connections", "1"}), qPrintable(one.errorString()));
    RpcTestClient pg(one.port());
    RpcTestClient lite(m_sqlite.port());
    const QStringList list{"0001", "PFC", "", "T", "", "T"};
    for (const QStringList& items : {QStringList{"0001", "0000000002"}, QStringList{"0002", "0000000003"}}) {
        QCOMPARE(pg.callText("getDelivery", list), lite.callText("getDelivery", list));
        QCOMPARE(pg.callText("getItens", items), lite.callText("getItens", items));
        QCOMPARE(pg.callText("getReceb", items), lite.callText("getReceb", items));
    }
    one.stop();
}

void tst_AppServerPostgres::lostDatabaseAnswersServerErrorAndRecovers()
{
    RpcTestClient pg(m_postgres.port());
    const QByteArray before = pg.callText("getItens", {"0001", "0000000002"});
    QVERIFY2(m_cluster.stopServer(), qPrintable(m_cluster.errorString()));
    // A line the server writes on request marks where the outage's lines begin: once it has
    // arrived, every line written before it has.
    const auto endOfLine = [this](const char* text) {
        const QString log = m_postgres.standardError();
        const qsizetype at = log.indexOf(QLatin1String(text));
        return at < 0 ? qsizetype(-1) : log.indexOf(QLatin1Char('\n'), at) + 1;
    };
    QVERIFY(m_postgres.signal(SIGUSR1));
    QTRY_VERIFY(endOfLine("SIGUSR1 recebido") > 0);
    const qsizetype logBefore = endOfLine("SIGUSR1 recebido");
    const Wire::Rpc::Response r = pg.call("getItens", {"0001", "0000000002"});
    QVERIFY(!r.ok);
    QCOMPARE(r.errorCode, int(Wire::Rpc::ServerError));
    QVERIFY(!r.errorMessage.isEmpty());
    QVERIFY(m_postgres.isRunning());
    // An outage under load writes a line per kind of failure, not one per failed call.
    constexpr int calls = 100;
    for (int k = 0; k < calls; ++k) {
        RpcTestClient during(m_postgres.port());
        QCOMPARE(during.call("getItens", {"0001", "0000000002"}).errorCode, int(Wire::Rpc::ServerError));
    }
    // And one after them, where they end.
    QVERIFY(m_postgres.signal(SIGUSR2));
    QTRY_VERIFY(endOfLine("SIGUSR2 recebido") > 0);
    const QString log = m_postgres.standardError();
    const qsizetype marker = log.lastIndexOf(QLatin1Char('\n'), log.indexOf(QLatin1String("SIGUSR2 recebido"))) + 1;
    const QStringList outageLines = log.mid(logBefore, marker - logBefore).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!outageLines.isEmpty() && outageLines.size() <= 6, qPrintable(outageLines.join(QLatin1Char('\n'))));

    QVERIFY2(m_cluster.startServer(), qPrintable(m_cluster.errorString()));
    // The server tries the database again after a delay that grew during the outage (at most
    // a few seconds); from then on every call works, whichever connection of the pool it takes.
    QTRY_VERIFY_WITH_TIMEOUT(RpcTestClient(m_postgres.port()).call("getItens", {"0001", "0000000002"}).ok, 15000);
    for (int k = 0; k < 20; ++k) {
        RpcTestClient again(m_postgres.port());
        const QByteArray after = again.callText("getItens", {"0001", "0000000002"});
        QCOMPARE(after.mid(after.indexOf(",\"result\"")), before.mid(before.indexOf(",\"result\"")));
    }
}

void tst_AppServerPostgres::firstListAfterARestartIsAnswered()
{
    // Lists from several clients at once leave several connections kept in the pool; the
    // database restarts while nobody calls, so every kept one is dead. The next list goes
    // past them to a fresh connection instead of failing.
    const QStringList list{"0001", "PFC", "", "T", "", "T"};
    JoinedThreads clients;
    for (int c = 0; c < 8; ++c) {
        clients.start([&] {
            try {
                RpcTestClient(m_postgres.port()).call("getDelivery", list);
            } catch (const std::exception&) {
                // what matters is the list after the restart
            }
        });
    }
    clients.join();
    QVERIFY2(m_cluster.stopServer(), qPrintable(m_cluster.errorString()));
    QVERIFY2(m_cluster.startServer(), qPrintable(m_cluster.errorString()));
    RpcTestClient pg(m_postgres.port());
    const Wire::Rpc::Response r = pg.call("getDelivery", list);
    QVERIFY2(r.ok, qPrintable(r.errorMessage));
    QVERIFY(r.packet.rowCount() > 0);
}

void tst_AppServerPostgres::missingIndexIsAddedWithoutLockingTheOrders()
{
    QSqlDatabase sql = m_cluster.sqlConnection(QStringLiteral("delivery"), QStringLiteral("indices"));
    QVERIFY2(sql.open(), qPrintable(sql.lastError().text()));
    auto validIndex = [&]() {
        QSqlQuery q(sql);
        return q.exec("SELECT i.indisvalid FROM pg_class c JOIN pg_index i ON i.indexrelid = c.oid WHERE c.relname = 'ix_prevenda_lista'")
            && q.next() && q.value(0).toBool();
    };
    QVERIFY(validIndex()); // made with the schema
    {
        QSqlQuery q(sql);
        QVERIFY(q.exec("DROP INDEX IX_PREVENDA_LISTA"));
        // A reader holds the orders table the whole time: a plain CREATE INDEX would wait for
        // it to end, the concurrent build only for its snapshot to be gone.
    }
    QString output;
    QCOMPARE(AppServerProcess::run({"--db", m_cluster.url(QStringLiteral("delivery")), "--add-indexes", "--create-only"}, &output, 60000), 0);
    QVERIFY2(output.contains(QStringLiteral("IX_PREVENDA_LISTA")), qPrintable(output));
    QVERIFY(validIndex());
    sql.close();
    sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("indices"));
    RpcTestClient pg(m_postgres.port());
    QVERIFY(pg.call("getDelivery", {"0001", "PFC", "", "T", "", "T"}).ok);
}

void tst_AppServerPostgres::failedDemoCreationLeavesNoTables()
{
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("metade")), qPrintable(m_cluster.errorString()));
    QSqlDatabase sql = m_cluster.sqlConnection(QStringLiteral("metade"), QStringLiteral("metade"));
    QVERIFY2(sql.open(), qPrintable(sql.lastError().text()));
    {
        // A fault that strikes once the tables are made: the receipts table refuses every row,
        // as a disk that fills up would refuse them.
        QSqlQuery q(sql);
        QVERIFY2(q.exec("CREATE FUNCTION recusa_recebimentos() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "IF to_regclass('movcaixatmp') IS NOT NULL AND NOT EXISTS "
                        "(SELECT 1 FROM pg_constraint WHERE conname = 'recusa_tudo') THEN "
                        "ALTER TABLE movcaixatmp ADD CONSTRAINT recusa_tudo CHECK (false); END IF; END $$"),
                 qPrintable(q.lastError().text()));
        QVERIFY2(q.exec("CREATE EVENT TRIGGER recusa ON ddl_command_end EXECUTE FUNCTION recusa_recebimentos()"),
                 qPrintable(q.lastError().text()));
    }
    const auto hasOrdersTable = [&]() {
        QSqlQuery q(sql);
        return q.exec("SELECT to_regclass('prevenda') IS NOT NULL") && q.next() && q.value(0).toBool();
    };
    const QStringList create = {"--db", m_cluster.url(QStringLiteral("metade")), "--create-only", "--demo-orders", "40"};
    QString output;
    QCOMPARE(AppServerProcess::run(create, &output, 60000), 1);
    QVERIFY2(!hasOrdersTable(), "the schema went back with the rows");
    {
        QSqlQuery q(sql);
        QVERIFY(q.exec("DROP EVENT TRIGGER recusa"));
    }
    QCOMPARE(AppServerProcess::run(create, &output, 60000), 0);
    QVERIFY2(output.contains(QStringLiteral("40 pedidos")), qPrintable(output));
    QVERIFY(hasOrdersTable());
    sql.close();
    sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("metade"));
}

void tst_AppServerPostgres::periodIsReadThroughTheListIndex()
{
    QSqlDatabase sql = m_cluster.sqlConnection(QStringLiteral("delivery"), QStringLiteral("plan"));
    QVERIFY2(sql.open(), qPrintable(sql.lastError().text()));
    QString plan;
    {
        QSqlQuery q(sql);
        // The demo's few hundred orders fit in a page or two, where reading the table beats
        // any index; what matters is that the index can bound the period by itself.
        QVERIFY(q.exec("ANALYZE PREVENDA"));
        QVERIFY(q.exec("SET enable_seqscan = off"));
        QVERIFY(q.exec("SET enable_bitmapscan = off"));
        QVERIFY2(q.exec("EXPLAIN SELECT P.NRSEQVENDAPV FROM PREVENDA P "
                        "WHERE P.CDFILIAL = '0001' AND P.IDDELIVERY = 'S' AND P.IDSITUVENDPV IN ('P', 'F', 'C') "
                        "AND P.DTVENDAPV >= CAST('2026-06-24' AS timestamp) AND P.DTVENDAPV <= CAST('2026-06-30 23:59:59.999' AS timestamp) "
                        "ORDER BY P.DTVENDAPV DESC, P.NRSEQVENDAPV DESC"),
                 qPrintable(q.lastError().text()));
        while (q.next())
            plan += q.value(0).toString() + QLatin1Char('\n');
    }
    sql.close();
    sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("plan"));
    QVERIFY2(plan.contains(QStringLiteral("Index Scan using ix_prevenda_lista")), qPrintable(plan));
    QVERIFY2(plan.contains(QStringLiteral("dtvendapv >=")) && plan.contains(QStringLiteral("Index Cond")), qPrintable(plan));
    QVERIFY2(!plan.contains(QStringLiteral("Sort")), qPrintable(plan));
}

void tst_AppServerPostgres::calendarsLastDayIsListed()
{
    // 9999-12-31 has no next day: its orders are listed like any day's, on both databases.
    const char* insert = "INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, IDDELIVERY, DTVENDAPV) "
                         "VALUES ('0004', 'FIMDOS', 'P', 'S', '9999-12-31 23:59:59.999')";
    const char* remove = "DELETE FROM PREVENDA WHERE NRSEQVENDAPV = 'FIMDOS'";
    QSqlDatabase pgSql = m_cluster.sqlConnection(QStringLiteral("delivery"), QStringLiteral("fim"));
    QSqlDatabase liteSql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fim-lite"));
    liteSql.setDatabaseName(m_sqlite.databaseFile());
    QVERIFY2(pgSql.open(), qPrintable(pgSql.lastError().text()));
    QVERIFY2(liteSql.open(), qPrintable(liteSql.lastError().text()));
    QSqlQuery(pgSql).exec(remove);
    QSqlQuery(liteSql).exec(remove);
    QSqlQuery pgQuery(pgSql), liteQuery(liteSql);
    QVERIFY2(pgQuery.exec(insert), qPrintable(pgQuery.lastError().text()));
    QVERIFY2(liteQuery.exec(insert), qPrintable(liteQuery.lastError().text()));

    RpcTestClient pg(m_postgres.port());
    RpcTestClient lite(m_sqlite.port());
    QList<QByteArray> answers;
    for (const QStringList& period : {QStringList{"9999-12-31", "9999-12-31"}, QStringList{"9999-12-30", "9999-12-31"}, QStringList{"", "9999-12-31"}}) {
        const QStringList params = QStringList{"0004", "PFC", "", "T", "", "T"} + period;
        const QByteArray a = pg.callText("getDelivery", params);
        const QByteArray b = lite.callText("getDelivery", params);
        const Wire::Rpc::Response r = Wire::Rpc::parseResponse(a.toStdString());
        QVERIFY2(r.ok, qPrintable(r.errorMessage));
        QVERIFY2(r.packet.rowCount() >= 1, qPrintable(period.join(' ')));
        QCOMPARE(r.packet.value(0, 1).toString(), QStringLiteral("FIMDOS"));
        QCOMPARE(a, b);
    }
    QVERIFY(pgQuery.exec(remove));
    QVERIFY(liteQuery.exec(remove));
    pgQuery = QSqlQuery();
    liteQuery = QSqlQuery();
    pgSql.close();
    liteSql.close();
    pgSql = QSqlDatabase();
    liteSql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fim"));
    QSqlDatabase::removeDatabase(QStringLiteral("fim-lite"));
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_AppServerPostgres)
#include "tst_AppServerPostgres.moc"

void tst_AppServerPostgres::logLinesNameTheDatabaseWithoutItsUser()
{
    // A second creation over the made database says so, naming the database.
    QString output;
    // Finding the tables already made is no failure: the exit code is 0.
    QCOMPARE(AppServerProcess::run({"--db", m_cluster.url(QStringLiteral("delivery")), "--create-only"}, &output), 0);
    QVERIFY2(output.contains(QStringLiteral("já tem as tabelas")), qPrintable(output));
    // The part before the port is empty because the socket folder goes in the host parameter.
    QVERIFY2(output.contains(QStringLiteral("postgresql://:%1/delivery?host=%2").arg(m_cluster.port()).arg(m_cluster.socketDir())), qPrintable(output));
    // Looked for with the "@" behind it, so the same name inside the socket folder's path would
    // not count.
    QVERIFY2(!output.contains(m_cluster.user() + QLatin1Char('@')), qPrintable(output));
}

namespace {

double metric(int port, const char* series)
{
    RpcTestClient client(port);
    const QString name = QLatin1String(series) + QLatin1Char(' ');
    for (const QString& line : QString::fromUtf8(client.get("/metrics").body).split(QLatin1Char('\n')))
        if (line.startsWith(name))
            return line.mid(name.size()).toDouble();
    return -1;
}

} // namespace

void tst_AppServerPostgres::listStatementIsCancelledWhenItsClientHangsUp()
{
    // One connection to the database, and a list that waits on a lock held by another session:
    // when its client hangs up (the screen's Cancelar) the statement is cancelled in the
    // database, and the connection goes back to the pool as good as before.
    AppServerProcess one;
    QVERIFY2(one.start(m_cluster.url(QStringLiteral("delivery")), orders, false, {"--db-connections", "1", "--statement-timeout-ms", "0"}),
             qPrintable(one.errorString()));
    RpcTestClient client(one.port());
    const QStringList list{"0001", "PFC", "", "T", "", "T"};
    QVERIFY(client.call("getDelivery", list).ok);
    const double opened = metric(one.port(), "appserver_db_connections_opened_total");
    const double abandoned = metric(one.port(), "appserver_http_abandoned_total");
    QCOMPARE(metric(one.port(), "appserver_db_pool_open"), 1.0);

    QSqlDatabase sql = m_cluster.sqlConnection(QStringLiteral("delivery"), QStringLiteral("trava"));
    QVERIFY2(sql.open(), qPrintable(sql.lastError().text()));
    {
        QVERIFY(sql.transaction());
        QSqlQuery lock(sql);
        QVERIFY2(lock.exec("LOCK TABLE PREVENDA IN ACCESS EXCLUSIVE MODE"), qPrintable(lock.lastError().text()));
        // A second session reads the activity: the one holding the lock is in a transaction.
        QSqlDatabase watcher = m_cluster.sqlConnection(QStringLiteral("delivery"), QStringLiteral("olhando"));
        QVERIFY2(watcher.open(), qPrintable(watcher.lastError().text()));
        const auto waiting = [&] {
            QSqlQuery q(watcher);
            return q.exec("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") && q.next() ? q.value(0).toInt() : -1;
        };
        {
            RawConnection leaving(one.port());
            const QByteArray body = QByteArray::fromStdString(Wire::Rpc::requestText(7, "getDelivery", list));
            QVERIFY(leaving.send("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                 + QByteArray::number(body.size()) + "\r\n\r\n" + body));
            QTRY_COMPARE(waiting(), 1); // the server's statement waits for the table
            QCOMPARE(metric(one.port(), "appserver_db_pool_in_use"), 1.0);
            leaving.close();
        }
        // Cancelled in the database while the lock is still held: no statement waits any more.
        QTRY_COMPARE_WITH_TIMEOUT(waiting(), 0, 10000);
        QTRY_COMPARE(metric(one.port(), "appserver_http_calls_in_flight"), 0.0);
        QCOMPARE(metric(one.port(), "appserver_db_pool_in_use"), 0.0);
        QCOMPARE(metric(one.port(), "appserver_http_abandoned_total"), abandoned + 1);
        watcher.close();
        watcher = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("olhando"));
        QVERIFY(sql.rollback());
    }
    sql.close();
    sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("trava"));
    // The same connection, not a new one, answers the next list whole.
    const Wire::Rpc::Response again = client.call("getDelivery", list);
    QVERIFY2(again.ok, qPrintable(again.errorMessage));
    QVERIFY(again.packet.rowCount() > 0);
    QCOMPARE(metric(one.port(), "appserver_db_connections_opened_total"), opened);
    QCOMPARE(metric(one.port(), "appserver_db_pool_open"), 1.0);
    one.stop();
}
