// The appserver's command line: usage mistakes, help, a missing database, a clean stop.

#include "AppServerProcess.h"
#include "RpcTestClient.h"

#include <QDir>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <sched.h>

class tst_AppServerCommandLine : public QObject {
    Q_OBJECT

private slots:
    void usageMistakesExitWithTwo_data();
    void usageMistakesExitWithTwo();
    void helpDescribesTheOptions();
    void databaseWithoutTablesIsRefused();
    void createOnlyBuildsTheDemoAndEnds();
    void secondCreateDemoKeepsTheData();
    void stopsCleanlyOnTerm();
    void missingIndexIsReportedAndAddedOnRequest();
    void threadsFollowTheProcessorsItMayUse_data();
    void threadsFollowTheProcessorsItMayUse();
};

void tst_AppServerCommandLine::usageMistakesExitWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown option") << QStringList{"--db", "sqlite:x.db", "--porta", "1"} << "--porta";
    QTest::newRow("no database") << QStringList{"--create-demo"} << "--db";
    QTest::newRow("option without value") << QStringList{"--db"} << "--db";
    QTest::newRow("listen without port") << QStringList{"--db", "sqlite:x.db", "--listen", "127.0.0.1"} << "--listen";
    QTest::newRow("orders not a number") << QStringList{"--db", "sqlite:x.db", "--demo-orders", "muitos"} << "--demo-orders";
    QTest::newRow("bad date") << QStringList{"--db", "sqlite:x.db", "--demo-date", "30/06/2026"} << "--demo-date";
    QTest::newRow("unknown database kind") << QStringList{"--db", "mysql://x/y"} << "sqlite:";
    QTest::newRow("flag with a value") << QStringList{"--db", "sqlite:x.db", "--create-demo=sim"} << "--create-demo";
    QTest::newRow("password in the URL") << QStringList{"--db", "postgresql://ana:segredo@localhost/x"} << "PGPASSWORD";
    QTest::newRow("password in the query") << QStringList{"--db", "postgresql://ana@localhost:5432/x?password=segredo"} << "PGPASSWORD";
    QTest::newRow("password option spelt otherwise") << QStringList{"--db", "postgresql://ana@localhost/x?sslmode=disable&PassWord=segredo"} << "PGPASSWORD";
    QTest::newRow("password in an invalid URL") << QStringList{"--db", "postgresql://ana:segredo@local host/x"} << "PGPASSWORD";
    QTest::newRow("password in an unknown kind") << QStringList{"--db", "mysql://ana:segredo@localhost/x"} << "PGPASSWORD";
    QTest::newRow("PostgreSQL port out of range") << QStringList{"--db", "postgresql://ana@localhost:99999/x"} << "porta";
    QTest::newRow("option libpq does not know") << QStringList{"--db", "postgresql://ana@localhost/x?nada=1"} << "nada";
    QTest::newRow("blank in a PostgreSQL host") << QStringList{"--db", "postgresql://ana@local host/x"} << "inválida";
    QTest::newRow("PostgreSQL URL without database") << QStringList{"--db", "postgresql://ana@localhost"} << "nome do banco";
    QTest::newRow("pool of no connections") << QStringList{"--db", "sqlite:x.db", "--db-connections", "0"} << "--db-connections";
    QTest::newRow("listen on a bare IPv6 address") << QStringList{"--db", "sqlite:x.db", "--listen", "::1:8047"} << "[::1]";
    QTest::newRow("workers not a number") << QStringList{"--db", "sqlite:x.db", "--workers", "0"} << "--workers";
}

void tst_AppServerCommandLine::usageMistakesExitWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mentions);
    QString output;
    QCOMPARE(AppServerProcess::run(arguments, &output, 30000), 2);
    QVERIFY2(output.contains(mentions), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("segredo")), "a password is never echoed");
}

void tst_AppServerCommandLine::helpDescribesTheOptions()
{
    QString output;
    QCOMPARE(AppServerProcess::run({"--help"}, &output, 30000), 0);
    for (const char* option : {"--db", "--listen", "--create-demo", "--create-only", "--demo-orders", "--db-connections", "--db-wait-ms",
                               "--db-idle-timeout", "--statement-timeout-ms", "--access-log", "--config", "--version"})
        QVERIFY2(output.contains(QLatin1String(option)), option);
}

void tst_AppServerCommandLine::databaseWithoutTablesIsRefused()
{
    QTemporaryDir dir;
    QString output;
    // A missing file is not created: the serving connections only read.
    QCOMPARE(AppServerProcess::run({"--db", "sqlite:" + dir.filePath("nada.sqlite"), "--listen", "127.0.0.1:0"}, &output, 30000), 1);
    QVERIFY2(!output.isEmpty(), "says why");
    QVERIFY(!QFile::exists(dir.filePath("nada.sqlite")));
}

void tst_AppServerCommandLine::createOnlyBuildsTheDemoAndEnds()
{
    QTemporaryDir dir;
    QString output;
    QCOMPARE(AppServerProcess::run({"--db", "sqlite:" + dir.filePath("demo.sqlite"), "--create-only", "--demo-orders", "12"}, &output, 60000), 0);
    QVERIFY2(output.contains(QStringLiteral("12 pedidos")), qPrintable(output));
    QVERIFY(QFile::exists(dir.filePath("demo.sqlite")));
}

void tst_AppServerCommandLine::secondCreateDemoKeepsTheData()
{
    QTemporaryDir dir;
    const QString db = "sqlite:" + dir.filePath("demo.sqlite");
    QCOMPARE(AppServerProcess::run({"--db", db, "--create-only", "--demo-orders", "8"}), 0);
    AppServerProcess server;
    QVERIFY2(server.start(db, 40, true), qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    const Wire::Rpc::Response r = client.call("getDelivery", {"0001", "PFC", "", "T", "", "T"});
    QVERIFY(r.ok);
    QVERIFY(r.packet.rowCount() <= 2); // the 8 orders of the first run, not 40
}

void tst_AppServerCommandLine::stopsCleanlyOnTerm()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 8), qPrintable(server.errorString()));
    QVERIFY(server.isRunning());
    server.stop();
    QCOMPARE(server.exitCode(), 0);
    QVERIFY2(server.standardError().contains(QStringLiteral("encerrado")), qPrintable(server.standardError()));
}

void tst_AppServerCommandLine::missingIndexIsReportedAndAddedOnRequest()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("antigo.sqlite");
    const QString db = "sqlite:" + file;
    QCOMPARE(AppServerProcess::run({"--db", db, "--create-only", "--demo-orders", "8"}), 0);
    auto hasIndex = [&]() {
        QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("indices"));
        sql.setDatabaseName(file);
        sql.open();
        bool found = false;
        {
            QSqlQuery q(sql);
            found = q.exec("SELECT 1 FROM sqlite_master WHERE name = 'IX_PREVENDA_LISTA'") && q.next();
        }
        sql.close();
        sql = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("indices"));
        return found;
    };
    QVERIFY(hasIndex()); // made with the schema
    {
        // A database made before the index joined the schema.
        QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("antigo"));
        sql.setDatabaseName(file);
        QVERIFY(sql.open());
        QSqlQuery q(sql);
        QVERIFY(q.exec("DROP INDEX IX_PREVENDA_LISTA"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("antigo"));

    AppServerProcess server;
    QVERIFY2(server.start(db, 0, false), qPrintable(server.errorString()));
    QTRY_VERIFY(server.standardError().contains(QStringLiteral("IX_PREVENDA_LISTA")));
    QVERIFY2(server.standardError().contains(QStringLiteral("--add-indexes")), qPrintable(server.standardError()));
    RpcTestClient client(server.port());
    QVERIFY(client.call("getDelivery", {"0001", "PFC", "", "T", "", "T"}).ok); // it still serves
    server.stop();
    QVERIFY(!hasIndex());

    QString output;
    QCOMPARE(AppServerProcess::run({"--db", db, "--add-indexes", "--create-only"}, &output, 60000), 0);
    QVERIFY2(output.contains(QStringLiteral("IX_PREVENDA_LISTA")), qPrintable(output));
    QVERIFY(hasIndex());
    AppServerProcess again;
    QVERIFY2(again.start(db, 0, false), qPrintable(again.errorString()));
    QVERIFY2(!again.standardError().contains(QStringLiteral("aviso")), qPrintable(again.standardError()));
}


void tst_AppServerCommandLine::threadsFollowTheProcessorsItMayUse_data()
{
    QTest::addColumn<int>("processors");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("threads");
    // The main thread and the header sweeper, one HTTP thread per processor, and the workers:
    // one per processor, at least 2, unless --workers says otherwise.
    QTest::newRow("one processor: two workers still") << 1 << QStringList{} << 2 + 1 + 2;
    QTest::newRow("three processors") << 3 << QStringList{} << 2 + 3 + 3;
    QTest::newRow("three processors, --workers 7") << 3 << QStringList{"--workers", "7"} << 2 + 3 + 7;
}

void tst_AppServerCommandLine::threadsFollowTheProcessorsItMayUse()
{
    QFETCH(int, processors);
    QFETCH(QStringList, arguments);
    QFETCH(int, threads);
    cpu_set_t mine;
    QCOMPARE(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < processors)
        QSKIP("this machine lets the test run on fewer processors than the row needs");
    // A server started under taskset: the child takes the affinity of the test at its start.
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &pinned);
            ++taken;
        }
    }
    QCOMPARE(sched_setaffinity(0, sizeof pinned, &pinned), 0);
    AppServerProcess server;
    const bool started = server.start({}, 40, true, arguments);
    sched_setaffinity(0, sizeof mine, &mine);
    QVERIFY2(started, qPrintable(server.errorString()));
    const int running = int(QDir(QStringLiteral("/proc/%1/task").arg(server.pid())).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    QCOMPARE(running, threads);
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

QTEST_GUILESS_MAIN(tst_AppServerCommandLine)
#include "tst_AppServerCommandLine.moc"
