// The appserver's command line and its life as an operator sees it: usage mistakes, help, a
// missing or half-made database, the demo made all or nothing, a stop announced by readiness
// that then lets the calls in flight answer, the other signals.

#include "AppServerProcess.h"
#include "HeldSqliteFile.h"
#include "JoinedThreads.h"
#include "RawConnection.h"
#include "RpcTestClient.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

/// A sample of the server's metrics. Read on one kept-alive connection, so that a reading is
/// done (and no longer counted among the calls in flight) before the next one begins.
double sample(RpcTestClient& client, const QString& series)
{
    const QStringList lines = QString::fromUtf8(client.get("/metrics").body).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}


} // namespace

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
    void closedInputStopsOnlyWhenAskedTo_data();
    void closedInputStopsOnlyWhenAskedTo();
    void stopAnswersTheCallsInFlight_data();
    void stopAnswersTheCallsInFlight();
    void stopIsAnnouncedByReadinessBeforeTheDrain();
    void hangupReopensTheLogAndUserSignalsAreHarmless();
    void interruptedCreationLeavesNothingHalfMade_data();
    void interruptedCreationLeavesNothingHalfMade();
    void halfMadeDatabaseIsRefused_data();
    void halfMadeDatabaseIsRefused();
    void missingIndexIsReportedAndAddedOnRequest();
    void indexAddedLaterIsTheOneThePlannerTakes();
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
    QTest::newRow("PostgreSQL URL without database") << QStringList{"--db", "postgresql://ana@localhost"} << "nome do banco";
    QTest::newRow("pool of no connections") << QStringList{"--db", "sqlite:x.db", "--db-connections", "0"} << "--db-connections";
    QTest::newRow("listen on a bare IPv6 address") << QStringList{"--db", "sqlite:x.db", "--listen", "::1:8047"} << "[::1]";
    // Wherever a malformed URL puts it, a password is refused without being repeated.
    QTest::newRow("slash in the password") << QStringList{"--db", "postgresql://app:se/gredo@db.example/delivery"} << "PGPASSWORD";
    QTest::newRow("question mark in the password") << QStringList{"--db", "postgresql://app:se?gredo@db.example/delivery"} << "PGPASSWORD";
    QTest::newRow("hash in the password") << QStringList{"--db", "postgresql://app:se#gredo@db.example/delivery"} << "PGPASSWORD";
    QTest::newRow("at sign in the password") << QStringList{"--db", "postgresql://app:se@gredo@db.example/delivery"} << "PGPASSWORD";
    QTest::newRow("no scheme") << QStringList{"--db", "app:segredo@db.example/delivery"} << "PGPASSWORD";
    QTest::newRow("user-info without a password, bad host") << QStringList{"--db", "postgresql://segredo@local host/x"} << "inválida";
    QTest::newRow("unknown kind with a user") << QStringList{"--db", "mysql://segredo@localhost/x"} << "não reconhecida";
    QTest::newRow("workers not a number") << QStringList{"--db", "sqlite:x.db", "--workers", "0"} << "--workers";
    QTest::newRow("negative stop delay") << QStringList{"--db", "sqlite:x.db", "--stop-delay", "-1"} << "--stop-delay";
    // libpq's keyword form has no user-info to leave out: nothing of it is shown.
    QTest::newRow("keyword form with a password") << QStringList{"--db", "host=127.0.0.1 password=segredo"} << "postgresql://usuario@";
    QTest::newRow("keyword form, password first") << QStringList{"--db", "password=segredo dbname=x"} << "palavras-chave";
    QTest::newRow("keyword form that lost its quotes") << QStringList{"--db", "host=127.0.0.1", "password=segredo"} << "aspas";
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
    for (const char* option : {"--db", "--listen", "--create-demo", "--create-only", "--demo-orders", "--demo-progress", "--db-connections", "--db-wait-ms",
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

void tst_AppServerCommandLine::closedInputStopsOnlyWhenAskedTo_data()
{
    QTest::addColumn<bool>("asked");
    QTest::newRow("--stop-on-stdin-close: a clean stop") << true;
    QTest::newRow("without it: serving goes on") << false;
}

// The stop channel of a parent that starts the server as its child (the host's demo, also on
// Windows, where no signal reaches a console program): its standard input closing.
void tst_AppServerCommandLine::closedInputStopsOnlyWhenAskedTo()
{
    QFETCH(bool, asked);
    AppServerProcess server;
    QVERIFY2(server.start({}, 8, true, asked ? QStringList{"--stop-on-stdin-close"} : QStringList{}), qPrintable(server.errorString()));
    server.closeInput();
    if (asked) {
        QVERIFY2(server.waitForExit(30000), qPrintable(server.standardError()));
        QCOMPARE(server.exitCode(), 0);
        const QString log = server.standardError();
        QVERIFY2(log.contains(QStringLiteral("entrada padrão fechada")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("encerrado:")), qPrintable(log));
        return;
    }
    RawConnection client(server.port());
    QVERIFY(client.send("GET /health/live HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QCOMPARE(client.answer(), 200);
    QVERIFY(server.isRunning());
    server.stop();
    QCOMPARE(server.exitCode(), 0);
    QVERIFY(!server.standardError().contains(QStringLiteral("entrada padrão fechada")));
}

void tst_AppServerCommandLine::stopAnswersTheCallsInFlight_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("drain");
    QTest::addColumn<bool>("timeRunsOut");
    // One worker and order lists held up by a lock on the database file: the calls queue up
    // behind each other until the test lets them go, or until the stop's time is up (1 s, far
    // less than the 5 s a held file makes a call wait).
    QTest::newRow("SIGTERM, time enough") << int(SIGTERM) << "60" << false;
    QTest::newRow("SIGINT, time enough") << int(SIGINT) << "60" << false;
    QTest::newRow("SIGTERM, time runs out") << int(SIGTERM) << "1" << true;
}

void tst_AppServerCommandLine::stopAnswersTheCallsInFlight()
{
    QFETCH(int, signal);
    QFETCH(QString, drain);
    QFETCH(bool, timeRunsOut);
    constexpr int calls = 60;
    AppServerProcess server;
    QVERIFY2(server.start({}, 4000, true, {"--workers", "1", "--drain-timeout", drain}), qPrintable(server.errorString()));
    const QByteArray body = QByteArray::fromStdString(Wire::Rpc::requestText(1, "getDelivery", {"0001", "PFC", "", "T", "", "T"}));
    const QByteArray call = "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
    RawConnection keptAlive(server.port());
    QVERIFY(keptAlive.send(call));
    QCOMPARE(keptAlive.answer(), 200);
    HeldSqliteFile held(server.databaseFile());
    QVERIFY2(held.isHeld(), qPrintable(held.errorString()));
    std::vector<std::unique_ptr<RawConnection>> inFlight;
    for (int k = 0; k < calls; ++k) {
        inFlight.push_back(std::make_unique<RawConnection>(server.port()));
        QVERIFY(inFlight.back()->send(call));
    }
    // Until the server holds them all: one running, waiting for the file, the others queued.
    RpcTestClient metrics(server.port());
    QTRY_COMPARE(sample(metrics, "appserver_http_calls_in_flight"), double(calls));
    // And clients that go on calling through the stop, on kept-alive connections and new ones:
    // requests arrive while the stop takes its steps.
    std::atomic<bool> serverEnded{false};
    JoinedThreads callers([&] { serverEnded = true; });
    for (int k = 0; k < 4; ++k) {
        callers.start([&]() {
            while (!serverEnded) {
                RawConnection connection(server.port());
                while (!serverEnded && connection.isOpen() && connection.send(call) && connection.answer(10000) == 200) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a client's pause before it tries again
            }
        });
    }
    QVERIFY(server.signal(signal));
    // The stop has begun once the server takes no new connection; a new request on a
    // kept-alive connection is refused from then on, with a status.
    QTRY_VERIFY(!RawConnection(server.port()).isOpen());
    QVERIFY(keptAlive.send(call));
    QCOMPARE(keptAlive.status(), 503);
    if (!timeRunsOut)
        held.release();
    int answered = 0;
    int refused = 0;
    for (auto& connection : inFlight) {
        const int status = connection->status();
        answered += status == 200 ? 1 : 0;
        refused += status == 503 ? 1 : 0;
        if (status == 503)
            held.release(); // the time is up: the running call may finish
    }
    // Every call in flight gets its answer or a 503, never a cut connection.
    QCOMPARE(answered + refused, calls);
    QCOMPARE(refused > 0, timeRunsOut);
    const bool ended = server.waitForExit(60000);
    callers.join();
    QVERIFY(ended);
    QCOMPARE(server.exitCode(), 0);
    const QString log = server.standardError();
    QVERIFY2(log.contains(QLatin1String(signal == SIGINT ? "SIGINT recebido" : "SIGTERM recebido")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("encerrado: ")), qPrintable(log));
}

void tst_AppServerCommandLine::stopIsAnnouncedByReadinessBeforeTheDrain()
{
    // The delay is far longer than the few requests below take: each step waits for the
    // server's state, none for the clock.
    AppServerProcess server;
    QVERIFY2(server.start({}, 40, true, {"--stop-delay", "8"}), qPrintable(server.errorString()));
    const QByteArray body = QByteArray::fromStdString(Wire::Rpc::requestText(1, "getItens", {"0001", "0000000002"}));
    const QByteArray call = "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
    RawConnection keptAlive(server.port());
    QVERIFY(keptAlive.send(call));
    QCOMPARE(keptAlive.answer(), 200);
    QCOMPARE(RpcTestClient(server.port()).get("/health/ready").status, 200);

    QVERIFY(server.signal(SIGTERM));
    QTRY_COMPARE(RpcTestClient(server.port()).get("/health/ready").status, 503);
    const RpcTestClient::Reply ready = RpcTestClient(server.port()).get("/health/ready");
    QVERIFY2(ready.body.contains("encerrando"), ready.body.constData());
    // Not ready, and still serving: the call on the connection held from before, a call on a
    // new one, and the liveness page.
    QVERIFY(keptAlive.send(call));
    QCOMPARE(keptAlive.answer(), 200);
    QVERIFY(RpcTestClient(server.port()).call("getItens", {"0001", "0000000002"}).ok);
    QCOMPARE(RpcTestClient(server.port()).get("/health/live").status, 200);
    QVERIFY(server.isRunning());

    // Then the drain (stopAnswersTheCallsInFlight shows its steps), and a clean end.
    QVERIFY(server.waitForExit(30000));
    QCOMPARE(server.exitCode(), 0);
    const QString log = server.standardError();
    const qsizetype announced = log.indexOf(QStringLiteral("SIGTERM recebido: /health/ready responde 503; as chamadas seguem atendidas por 8 s"));
    const qsizetype drained = log.indexOf(QStringLiteral("fim do aviso de 8 s: não aceito mais conexões"));
    const qsizetype ended = log.indexOf(QStringLiteral("encerrado: "));
    QVERIFY2(announced >= 0 && drained > announced && ended > drained, qPrintable(log));
}

void tst_AppServerCommandLine::hangupReopensTheLogAndUserSignalsAreHarmless()
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath("appserver.log");
    AppServerProcess server;
    QVERIFY2(server.start({}, 8, true, {"--log-file", logFile}), qPrintable(server.errorString()));
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_VERIFY(read(logFile).contains(QStringLiteral("demonstração criada")));
    QCOMPARE(QFile::permissions(logFile) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // A rotation moves the file away; SIGHUP opens the path again.
    QVERIFY(QFile::rename(logFile, logFile + ".1"));
    QVERIFY(server.signal(SIGHUP));
    QTRY_VERIFY(read(logFile).contains(QStringLiteral("SIGHUP: o arquivo de log reaberto")));
    for (const int user : {SIGUSR1, SIGUSR2})
        QVERIFY(server.signal(user));
    QTRY_VERIFY(read(logFile).contains(QStringLiteral("SIGUSR2 recebido: sem efeito")));
    QVERIFY(read(logFile).contains(QStringLiteral("SIGUSR1 recebido: sem efeito")));
    QVERIFY(server.isRunning());
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
    server.stop();
    QCOMPARE(server.exitCode(), 0);
    QVERIFY2(read(logFile).contains(QStringLiteral("encerrado: ")), qPrintable(read(logFile)));
    QVERIFY(!read(logFile + ".1").contains(QStringLiteral("encerrado: ")));
}

void tst_AppServerCommandLine::interruptedCreationLeavesNothingHalfMade_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("disk full") << false;
    QTest::newRow("stopped by SIGTERM") << true;
}

void tst_AppServerCommandLine::interruptedCreationLeavesNothingHalfMade()
{
    QFETCH(bool, stopped);
    QTemporaryDir dir;
    const QString file = dir.filePath("demo.sqlite");
    QProcess creation;
    creation.setProcessChannelMode(QProcess::MergedChannels);
    if (stopped) {
        // An operator's Ctrl+C or kill while a large demo is made: the process ends at once.
        creation.start(AppServerProcess::binary(), {"--db", "sqlite:" + file, "--create-only", "--demo-orders", "400000"});
        QVERIFY(creation.waitForStarted());
        QTRY_VERIFY(!QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("criando")).isEmpty());
        QTest::qWait(300);
        ::kill(pid_t(creation.processId()), SIGTERM);
        QVERIFY(creation.waitForFinished(60000));
        QVERIFY(creation.exitStatus() == QProcess::CrashExit || creation.exitCode() != 0);
    } else {
        // A disk that fills up half-way: the process may write no more than 300 blocks a file.
        creation.start(QStringLiteral("/bin/sh"), {"-c", "trap '' XFSZ; ulimit -f 300; exec \"$0\" --db \"$1\" --create-only --demo-orders 4000",
                                                 AppServerProcess::binary(), "sqlite:" + file});
        QVERIFY(creation.waitForFinished(120000));
        QCOMPARE(creation.exitCode(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("criando")), QStringList());
    }
    QVERIFY2(QFileInfo(file).size() == 0, "no table without its rows");
    // The next run makes the whole demo instead of taking the file for a made one.
    QString output;
    QCOMPARE(AppServerProcess::run({"--db", "sqlite:" + file, "--create-only", "--demo-orders", "40"}, &output, 60000), 0);
    QVERIFY2(output.contains(QStringLiteral("40 pedidos")), qPrintable(output));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("criando")), QStringList());
}

void tst_AppServerCommandLine::halfMadeDatabaseIsRefused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("to serve") << QStringList{};
    QTest::newRow("to create the demo") << QStringList{"--create-demo"};
}

void tst_AppServerCommandLine::halfMadeDatabaseIsRefused()
{
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString file = dir.filePath("metade.sqlite");
    {
        // What an earlier creation left when its rows failed: the tables, no branch.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("metade"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE FILIAL (CDFILIAL VARCHAR(4))"));
        QVERIFY(q.exec("CREATE TABLE PREVENDA (CDFILIAL VARCHAR(4))"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("metade"));
    QString output;
    QCOMPARE(AppServerProcess::run(QStringList{"--db", "sqlite:" + file, "--listen", "127.0.0.1:0"} + options, &output, 30000), 1);
    QVERIFY2(output.contains(QStringLiteral("criação interrompida")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("nada foi criado")), qPrintable(output));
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


void tst_AppServerCommandLine::indexAddedLaterIsTheOneThePlannerTakes()
{
    // A database made before the values' covering index: added by --add-indexes without its
    // statistics, SQLite's planner would keep summing an order's items through the primary key.
    QTemporaryDir dir;
    const QString file = dir.filePath("antigo.sqlite");
    const QString db = "sqlite:" + file;
    QCOMPARE(AppServerProcess::run({"--db", db, "--create-only", "--demo-orders", "400"}), 0);
    const auto plan = [&](const char* sql) {
        QSqlDatabase sql_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("antigo"));
        sql_.setDatabaseName(file);
        sql_.open();
        QStringList lines;
        {
            QSqlQuery q(sql_);
            if (q.exec(QString::fromLatin1(sql))) {
                while (q.next())
                    lines.append(q.value(3).toString());
            } else {
                lines.append(q.lastError().text());
            }
        }
        sql_.close();
        sql_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("antigo"));
        return lines.join(QLatin1Char('\n'));
    };
    plan("DROP INDEX IX_ITPREVENDA_VALOR");
    QString output;
    QCOMPARE(AppServerProcess::run({"--db", db, "--add-indexes", "--create-only"}, &output, 60000), 0);
    QVERIFY2(output.contains(QStringLiteral("IX_ITPREVENDA_VALOR")), qPrintable(output));
    const QString used = plan("EXPLAIN QUERY PLAN SELECT P.NRSEQVENDAPV, (SELECT SUM(I.QTPRODVENDPV * (I.VRUNITVENDPV + I.VRUNITCLIEPV)) "
                              "FROM ITPREVENDA I WHERE I.CDFILIAL = P.CDFILIAL AND I.NRSEQVENDAPV = P.NRSEQVENDAPV) "
                              "FROM PREVENDA P WHERE P.CDFILIAL = '0001' AND P.IDDELIVERY = 'S' ORDER BY P.DTVENDAPV DESC, P.NRSEQVENDAPV DESC");
    QVERIFY2(used.contains(QStringLiteral("USING COVERING INDEX IX_ITPREVENDA_VALOR")), qPrintable(used));
}

void tst_AppServerCommandLine::threadsFollowTheProcessorsItMayUse_data()
{
    QTest::addColumn<int>("processors");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("threads");
    // The main thread, the header sweeper, the hang-up watch, the acceptor and the one that ends
    // SQLite's idle held reads, the two of the readiness checks, one HTTP thread per processor,
    // and the workers: one per processor, at least 2, unless --workers says otherwise.
    QTest::newRow("one processor: two workers still") << 1 << QStringList{} << 5 + 2 + 1 + 2;
    QTest::newRow("three processors") << 3 << QStringList{} << 5 + 2 + 3 + 3;
    QTest::newRow("three processors, --workers 7") << 3 << QStringList{"--workers", "7"} << 5 + 2 + 3 + 7;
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
