// The appserver under abuse, as an attacker, a bad network or a hurried administrator would
// treat it: bodies framed or encoded to get past the size bound, heads that could hide a
// request, many idle and slow connections, slow bodies, calls whose clients hang up, a second
// server on the same port, calls without the token, the database file replaced or deleted
// under load. Each fault shows as a status code, an answered call or a counter, never as a
// timing.

#include "AppServerProcess.h"
#include "HeldSqliteFile.h"
#include "JoinedThreads.h"
#include "RawConnection.h"
#include "RpcTestClient.h"

#include <httplib.h>

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

const QStringList allOrders = {"0001", "PFC", "", "T", "", "T"};

QByteArray requestHead(const QByteArray& extraHeaders)
{
    return "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders;
}

QByteArray callBody(const QStringList& params = allOrders, const char* method = "getDelivery")
{
    return QByteArray::fromStdString(Wire::Rpc::requestText(1, QString::fromLatin1(method), params));
}

QByteArray withLength(const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return requestHead(extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n") + body;
}

QByteArray chunked(const QByteArray& body, qsizetype chunk = 65536)
{
    QByteArray out = requestHead("Transfer-Encoding: chunked\r\n\r\n");
    for (qsizetype at = 0; at < body.size(); at += chunk) {
        const QByteArray part = body.mid(at, chunk);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

/// A head of our own making: the request line, then the lines as given.
QByteArray head(const QByteArray& requestLine, const QByteArrayList& lines)
{
    QByteArray out = requestLine + "\r\n";
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out + "\r\n";
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

/// What the server counted, from its last line ("encerrado: N chamadas atendidas, M descartadas ...").
int abandonedCalls(const QString& standardError)
{
    static const QRegularExpression done(QStringLiteral("encerrado: \\d+ chamadas atendidas, (\\d+) descartadas"));
    const QRegularExpressionMatch m = done.match(standardError);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.setPermissions(permissions);
}

} // namespace

class tst_AppServerAbuse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void bodiesAreBoundedHoweverFramed_data();
    void bodiesAreBoundedHoweverFramed();
    void endlessChunkedBodyKeepsMemoryFlat();
    void callsAreAnsweredWhileManyConnectionsWait();
    void connectionsBeyondTheCapAreRefusedClearly();
    void newConnectionsBeyondTheCapAreTheOnesRefused();
    void framingThatCouldHideARequestIsRefused_data();
    void framingThatCouldHideARequestIsRefused();
    void headAnswersAsGetWithoutTheBody();
    void moduleCheckKeepsTheConnection();
    void keptAliveAnswersSayHowLongTheConnectionWaits_data();
    void keptAliveAnswersSayHowLongTheConnectionWaits();
    void slowBodiesAreCutAtTheirDeadline();
    void bodiesStillArrivingHaveAMemoryCeiling();
    void databaseFileChangesAreNeverServedStale_data();
    void databaseFileChangesAreNeverServedStale();
    void slowHeadersAreCutOffAtTheirDeadline();
    void callsOfClientsThatHungUpAreDropped();
    void callWaitingForTheFileStopsWhenItsClientHangsUp();
    void shortCallsPassLongOnesThatFillTheQueue();
    void secondServerOnTheSamePortExitsWithOne();
    void tokenIsRequiredWhenConfigured_data();
    void tokenIsRequiredWhenConfigured();
    void tokenFileAndAddressAreChecked_data();
    void tokenFileAndAddressAreChecked();
    void tokenFifoIsRefusedAtOnce();
    void createdDatabaseFileIsTheOwnersAlone();
    void repeatedFailuresAreLoggedOnceWithACount();

private:
    AppServerProcess m_server;
    QTemporaryDir m_tokenDir;
    AppServerProcess m_tokenServer; // started by the first token case, with a token file
    AppServerProcess m_idleServer; // started by the first keep-alive case, with its own idle time-out
};

void tst_AppServerAbuse::initTestCase()
{
    // Room for the many connections of the connection test, on this side too.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    QVERIFY2(m_server.start({}, 40), qPrintable(m_server.errorString()));
}

void tst_AppServerAbuse::bodiesAreBoundedHoweverFramed_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray call = callBody();
    const QByteArray big = callBody({"0001", QString(1100 * 1024, QLatin1Char('x'))}, "getItens");
    QTest::newRow("plain call") << withLength(call) << 200;
    QTest::newRow("chunked call") << chunked(call, 7) << 200;
    QTest::newRow("identity encoding") << withLength(call, "Content-Encoding: identity\r\n") << 200;
    QTest::newRow("gzip body") << withLength(QByteArray(200, '\x1f'), "Content-Encoding: gzip\r\n") << 415;
    QTest::newRow("deflate body") << withLength(QByteArray(200, 'x'), "Content-Encoding: deflate\r\n") << 415;
    QTest::newRow("length beyond the bound") << withLength(big) << 413;
    QTest::newRow("chunked beyond the bound") << chunked(big) << 413;
    QTest::newRow("huge declared length") << requestHead("Content-Length: 10000000000\r\n\r\n") << 413;
    QTest::newRow("expect continue beyond the bound") << requestHead("Content-Length: 2000000\r\nExpect: 100-continue\r\n\r\n") << 413;
    QTest::newRow("unknown transfer coding") << requestHead("Transfer-Encoding: gzip\r\n\r\n") + QByteArray(100, 'x') << 501;
}

void tst_AppServerAbuse::bodiesAreBoundedHoweverFramed()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    RawConnection connection(m_server.port());
    QVERIFY(connection.isOpen());
    connection.send(request);
    QCOMPARE(connection.status(), status);
    // And the next client is served as ever.
    RpcTestClient client(m_server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

void tst_AppServerAbuse::endlessChunkedBodyKeepsMemoryFlat()
{
    const qint64 before = residentKiB(m_server.pid());
    QVERIFY(before > 0);
    RawConnection connection(m_server.port());
    QVERIFY(connection.send(requestHead("Transfer-Encoding: chunked\r\n\r\n")));
    const QByteArray chunk = QByteArray::number(1024 * 1024, 16) + "\r\n" + QByteArray(1024 * 1024, 'x') + "\r\n";
    int sent = 0;
    while (sent < 200 && connection.send(chunk)) // 200 MiB, unless the server cuts it short
        ++sent;
    QVERIFY2(sent < 200, "the server cut the connection off");
    const int status = connection.status();
    QVERIFY2(status == 413 || status == 0, qPrintable(QString::number(status)));
    const qint64 after = residentKiB(m_server.pid());
    QVERIFY2(after - before < 32 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
    RpcTestClient client(m_server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

void tst_AppServerAbuse::callsAreAnsweredWhileManyConnectionsWait()
{
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int k = 0; k < 1000; ++k) {
        idle.push_back(std::make_unique<RawConnection>(m_server.port()));
        QVERIFY(idle.back()->isOpen());
    }
    // Slow clients: a request line, then a header line now and then, never the end.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int k = 0; k < 200; ++k) {
        slow.push_back(std::make_unique<RawConnection>(m_server.port()));
        QVERIFY(slow.back()->send("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    RpcTestClient client(m_server.port());
    for (int round = 0; round < 3; ++round) {
        for (auto& connection : slow)
            connection->send("X-Devagar: " + QByteArray::number(round) + "\r\n");
        const Wire::Rpc::Response answer = client.call("getDelivery", allOrders);
        QVERIFY(answer.ok);
        QVERIFY(answer.packet.rowCount() > 0);
    }
    // A kept-alive connection that waited is served too.
    QVERIFY(idle.front()->send(withLength(callBody())));
    QCOMPARE(idle.front()->status(), 200);
}

void tst_AppServerAbuse::connectionsBeyondTheCapAreRefusedClearly()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 8, true, {"--max-connections", "4"}), qPrintable(server.errorString()));
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int k = 0; k < 4; ++k) {
        held.push_back(std::make_unique<RawConnection>(server.port()));
        QVERIFY(held.back()->send(withLength(callBody({"0001", "0000000001"}, "getItens"))));
        QCOMPARE(held.back()->status(), 200);
    }
    RawConnection beyond(server.port());
    QVERIFY(beyond.send(withLength(callBody({"0001", "0000000001"}, "getItens"))));
    QCOMPARE(beyond.status(), 503);
    // Once one is given back there is room again.
    held.pop_back();
    // The server notices the close a moment later.
    int status = 0;
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
        RawConnection again(server.port());
        again.send(withLength(callBody({"0001", "0000000001"}, "getItens")));
        status = again.status();
        if (status != 200)
            QTest::qWait(100);
    }
    QCOMPARE(status, 200);
}

void tst_AppServerAbuse::newConnectionsBeyondTheCapAreTheOnesRefused()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 8, true, {"--max-connections", "5"}), qPrintable(server.errorString()));
    const QByteArray call = withLength(callBody({"0001", "0000000001"}, "getItens"));
    // Five connections, each served once so that the server has surely taken it, then three more.
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int k = 0; k < 8; ++k) {
        open.push_back(std::make_unique<RawConnection>(server.port()));
        QVERIFY(open.back()->isOpen());
        if (k < 5) {
            QVERIFY(open.back()->send(call));
            QCOMPARE(open.back()->answer(), 200);
        }
    }
    // The five held first are served again while all eight are open; the three that came last
    // are the ones refused.
    for (int k = 0; k < 5; ++k) {
        QVERIFY(open[size_t(k)]->send(call));
        QCOMPARE(open[size_t(k)]->answer(), 200);
    }
    for (int k = 5; k < 8; ++k) {
        QVERIFY(open[size_t(k)]->send(call));
        QCOMPARE(open[size_t(k)]->status(), 503);
    }
}

void tst_AppServerAbuse::framingThatCouldHideARequestIsRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray post = "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1";
    const QByteArray call = callBody({"0001", "0000000001"}, "getItens");
    const QByteArray length = "Content-Length: " + QByteArray::number(call.size());
    // A second request hidden where one reading of the head puts the body.
    const QByteArray hidden = "GET /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray chunkedCall = QByteArray::number(call.size(), 16) + "\r\n" + call + "\r\n0\r\n\r\n";
    QTest::newRow("sound head") << head(post, {"Host: 127.0.0.1", length}) + call << 200;
    QTest::newRow("HTTP/1.0 without Host") << head("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.0", {length}) + call << 200;
    QTest::newRow("two lengths") << head(post, {"Host: 127.0.0.1", length, "Content-Length: " + QByteArray::number(call.size() + hidden.size())})
                                        + call + hidden << 400;
    QTest::newRow("the same length twice") << head(post, {"Host: 127.0.0.1", length, length}) + call << 400;
    QTest::newRow("length beside chunked") << head(post, {"Host: 127.0.0.1", "Content-Length: 4", "Transfer-Encoding: chunked"}) + chunkedCall
                                           << 400;
    QTest::newRow("chunked beside length") << head(post, {"Host: 127.0.0.1", "Transfer-Encoding: chunked", length}) + chunkedCall << 400;
    QTest::newRow("blank before the colon") << head(post, {"Host: 127.0.0.1", "Content-Length : " + QByteArray::number(hidden.size())}) + hidden
                                            << 400;
    QTest::newRow("HTTP/1.1 without Host") << head(post, {length}) + call << 400;
    QTest::newRow("two Hosts") << head(post, {"Host: 127.0.0.1", "Host: outro.example", length}) + call << 400;
    QTest::newRow("bare CR in a header") << head(post, {"Host: 127.0.0.1", "X-Nota: a\rContent-Length: 0", length}) + call << 400;
}

void tst_AppServerAbuse::framingThatCouldHideARequestIsRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    RawConnection connection(m_server.port());
    QVERIFY(connection.send(request));
    QCOMPARE(connection.answer(), status);
    if (status == 400) {
        // Closed after the refusal: nothing hidden behind it is ever read as a request.
        QVERIFY(connection.closedByServer(10000));
    }
    RpcTestClient client(m_server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

void tst_AppServerAbuse::headAnswersAsGetWithoutTheBody()
{
    RawConnection connection(m_server.port());
    const QByteArray get = head("GET /rdm/Pdx47200.rdmConsDelivery HTTP/1.1", {"Host: 127.0.0.1"});
    QVERIFY(connection.send(head("HEAD /rdm/Pdx47200.rdmConsDelivery HTTP/1.1", {"Host: 127.0.0.1"})));
    const QByteArray headers = connection.head();
    QVERIFY2(headers.startsWith("HTTP/1.1 200 "), headers.constData());
    QVERIFY2(headers.toLower().contains("content-type: application/json"), headers.constData());
    QVERIFY2(!headers.toLower().contains("connection: close"), headers.constData());
    // No body follows: the next answer on the connection starts right away with its status.
    QVERIFY(connection.send(get));
    QCOMPARE(connection.answer(), 200);
}

void tst_AppServerAbuse::moduleCheckKeepsTheConnection()
{
    // The client's open checks the module with a GET, then calls on the same connection.
    RawConnection connection(m_server.port());
    const QByteArray get = head("GET /rdm/Pdx47200.rdmConsDelivery HTTP/1.1", {"Host: 127.0.0.1"});
    for (int k = 0; k < 2; ++k) {
        QVERIFY(connection.send(get));
        QCOMPARE(connection.answer(), 200);
    }
    QVERIFY(connection.send(withLength(callBody({"0001", "0000000001"}, "getItens"))));
    QCOMPARE(connection.answer(), 200);
}

void tst_AppServerAbuse::keptAliveAnswersSayHowLongTheConnectionWaits_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("keptAlive");
    const QByteArray items = callBody({"0001", "0000000001"}, "getItens");
    QTest::newRow("call") << withLength(items) << true;
    QTest::newRow("long list, streamed") << withLength(callBody()) << true;
    QTest::newRow("health page") << head("GET /health/live HTTP/1.1", {"Host: 127.0.0.1"}) << true;
    QTest::newRow("unknown module") << head("GET /rdm/Outro HTTP/1.1", {"Host: 127.0.0.1"}) << true;
    QTest::newRow("client closes") << withLength(items, "Connection: close\r\n") << false;
    QTest::newRow("HTTP/1.0") << head("GET /health/live HTTP/1.0", {"Host: 127.0.0.1"}) << false;
    QTest::newRow("HTTP/1.0 asking keep-alive") << head("GET /health/live HTTP/1.0", {"Host: 127.0.0.1", "Connection: keep-alive"}) << true;
}

void tst_AppServerAbuse::keptAliveAnswersSayHowLongTheConnectionWaits()
{
    // A client that knows how long an idle connection is kept does not send on one the server
    // is closing (Python's http.client then gets a broken pipe).
    QFETCH(QByteArray, request);
    QFETCH(bool, keptAlive);
    // One server for the table's rows; its list of a branch is long enough to be streamed.
    if (!m_idleServer.isRunning())
        QVERIFY2(m_idleServer.start({}, 4000, true, {"--idle-timeout", "7"}), qPrintable(m_idleServer.errorString()));
    RawConnection connection(m_idleServer.port());
    QVERIFY(connection.send(request));
    const QByteArray answer = connection.head().toLower();
    QVERIFY2(!answer.isEmpty(), "no answer");
    QCOMPARE(answer.contains("\r\nkeep-alive: timeout=7\r\n"), keptAlive);
    if (!keptAlive)
        QVERIFY2(!answer.contains("keep-alive"), answer.constData());
    else if (request.contains("getDelivery"))
        QVERIFY2(answer.contains("transfer-encoding: chunked"), answer.constData());
}

void tst_AppServerAbuse::slowBodiesAreCutAtTheirDeadline()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 8, true, {"--body-timeout", "1", "--max-connections", "20"}), qPrintable(server.errorString()));
    // Twenty clients that drip their bodies hold every connection the server takes (each is
    // served a call first, so that the server has surely taken it)...
    std::vector<std::unique_ptr<RawConnection>> dripping;
    for (int k = 0; k < 20; ++k) {
        dripping.push_back(std::make_unique<RawConnection>(server.port()));
        QVERIFY(dripping.back()->send(withLength(callBody({"0001", "0000000001"}, "getItens"))));
        QCOMPARE(dripping.back()->answer(), 200);
        QVERIFY(dripping.back()->send(requestHead("Content-Length: 1000\r\n\r\n") + "{"));
    }
    RawConnection refused(server.port());
    QVERIFY(refused.send(withLength(callBody({"0001", "0000000001"}, "getItens"))));
    QCOMPARE(refused.status(), 503);
    // ...until their bodies' time is up, however often they send a byte.
    int cut = 0;
    for (int round = 0; round < 100 && cut < 20; ++round) {
        cut = 0;
        for (auto& connection : dripping)
            cut += !connection->send(" ") || connection->closedByServer(10) ? 1 : 0;
        QTest::qWait(100);
    }
    QCOMPARE(cut, 20);
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

void tst_AppServerAbuse::bodiesStillArrivingHaveAMemoryCeiling()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 8, true, {"--body-memory", "2"}), qPrintable(server.errorString()));
    // Bodies of 600 KiB, 500 KiB of each sent: twelve of them would hold 6 MiB.
    const QByteArray body = callBody({"0001", QString(600 * 1024, QLatin1Char('x'))}, "getItens");
    const qsizetype first = 500 * 1024;
    std::vector<std::unique_ptr<RawConnection>> big;
    for (int k = 0; k < 12; ++k) {
        big.push_back(std::make_unique<RawConnection>(server.port()));
        QVERIFY(big.back()->send(requestHead("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n") + body.left(first)));
    }
    // A call of the usual size is served meanwhile: small bodies are never refused for big ones.
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
    int served = 0;
    int refused = 0;
    for (auto& connection : big) {
        QVERIFY(connection->send(body.mid(first)));
        const int status = connection->status();
        served += status == 200 ? 1 : 0;
        refused += status == 503 ? 1 : 0;
    }
    QVERIFY2(served >= 1 && refused >= 8 && served + refused == 12, qPrintable(QStringLiteral("%1 served, %2 refused").arg(served).arg(refused)));
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

void tst_AppServerAbuse::databaseFileChangesAreNeverServedStale_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("replaced by a move") << "move";
    QTest::newRow("copied over in place") << "copy";
    QTest::newRow("deleted") << "delete";
}

void tst_AppServerAbuse::databaseFileChangesAreNeverServedStale()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString live = dir.filePath("live.sqlite");
    const QString restored = dir.filePath("restored.sqlite");
    QCOMPARE(AppServerProcess::run({"--db", "sqlite:" + live, "--create-only", "--demo-orders", "400"}), 0);
    QCOMPARE(AppServerProcess::run({"--db", "sqlite:" + restored, "--create-only", "--demo-orders", "40"}), 0);
    AppServerProcess server;
    QVERIFY2(server.start("sqlite:" + live, 0, false, {"--workers", "4"}), qPrintable(server.errorString()));
    const QStringList orders = {"0001", "PFC", "", "T", "", "T"};
    // 100 orders a branch before, 10 in the restored file.
    QVERIFY(RpcTestClient(server.port()).call("getDelivery", orders).packet.rowCount() > 10);

    // Calls on several connections all through the change: on the workers (the order list)
    // and on the HTTP threads (an order's items).
    std::atomic<bool> done{false};
    std::array<std::atomic<int>, 4> calls{};
    const auto everyOneCalled = [&calls](const std::array<int, 4>& since) {
        for (size_t k = 0; k < calls.size(); ++k) {
            if (calls[k] < since[k] + 2)
                return false;
        }
        return true;
    };
    JoinedThreads load([&] { done = true; });
    for (int k = 0; k < 4; ++k) {
        load.start([&, k]() {
            RpcTestClient client(server.port());
            while (!done) {
                try {
                    client.call(k % 2 ? "getItens" : "getDelivery", k % 2 ? QStringList{"0001", "0000000001"} : orders);
                } catch (const std::exception&) {
                }
                ++calls[size_t(k)];
            }
        });
    }
    QTRY_VERIFY(everyOneCalled({}));
    if (change == "move") {
        QVERIFY(::rename(QFile::encodeName(restored).constData(), QFile::encodeName(live).constData()) == 0);
    } else if (change == "delete") {
        QVERIFY(QFile::remove(live));
    } else {
        // As cp does: the same file truncated, then written again a piece at a time.
        QFile from(restored);
        QFile to(live);
        QVERIFY(from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::Truncate));
        while (!from.atEnd()) {
            QVERIFY(to.write(from.read(16 * 1024)) > 0);
            to.flush();
            QTest::qWait(1);
        }
    }
    // Each goes on calling past the change before the load stops.
    const std::array<int, 4> atChange{calls[0], calls[1], calls[2], calls[3]};
    QTRY_VERIFY(everyOneCalled(atChange));
    load.join();
    QVERIFY2(server.isRunning(), qPrintable(server.standardError()));

    // Within the file check's second, every connection of every thread reads what the path
    // names now: the restored rows, or for a deleted file a server error.
    const auto fresh = [&]() {
        std::vector<std::unique_ptr<RpcTestClient>> clients;
        for (int k = 0; k < 8; ++k)
            clients.push_back(std::make_unique<RpcTestClient>(server.port()));
        for (int round = 0; round < 4; ++round) {
            for (auto& client : clients) {
                const Wire::Rpc::Response list = client->call("getDelivery", orders);
                const Wire::Rpc::Response items = client->call("getItens", {"0001", "0000000001"});
                if (change == "delete") {
                    if (list.errorCode != Wire::Rpc::ServerError || items.errorCode != Wire::Rpc::ServerError)
                        return false;
                } else if (!list.ok || list.packet.rowCount() > 10 || !items.ok) {
                    return false;
                }
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(fresh(), 10000);
    server.stop();
    QCOMPARE(server.exitCode(), 0);
}

void tst_AppServerAbuse::slowHeadersAreCutOffAtTheirDeadline()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 8, true, {"--header-timeout", "1", "--idle-timeout", "2"}), qPrintable(server.errorString()));
    // A new connection that drips its headers, faster than any silence time-out.
    RawConnection dripping(server.port());
    QVERIFY(dripping.send("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\n"));
    bool cut = false;
    for (int k = 0; k < 100 && !cut; ++k) {
        cut = dripping.closedByServer(200) || !dripping.send("X-Devagar: 1\r\n");
    }
    QVERIFY2(cut, "the server keeps a connection whose headers never end");
    // A kept-alive connection after an answer: the next request's headers have their deadline too.
    RawConnection kept(server.port());
    QVERIFY(kept.send(withLength(callBody({"0001", "0000000001"}, "getItens"))));
    QCOMPARE(kept.status(), 200);
    QVERIFY(kept.send("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\n"));
    cut = false;
    for (int k = 0; k < 100 && !cut; ++k)
        cut = kept.closedByServer(200) || !kept.send("X-Devagar: 1\r\n");
    QVERIFY(cut);
    // Meanwhile anyone else is served.
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

void tst_AppServerAbuse::callsOfClientsThatHungUpAreDropped()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 400, true, {"--workers", "1"}), qPrintable(server.errorString()));
    constexpr int abandoned = 300;
    for (int k = 0; k < abandoned; ++k) {
        RawConnection connection(server.port());
        QVERIFY(connection.send(withLength(callBody())));
        connection.close();
    }
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
    server.stop();
    const int dropped = abandonedCalls(server.standardError());
    // The one worker is busy with the first ones while the rest queue up and their clients go.
    QVERIFY2(dropped > abandoned / 2, qPrintable(server.standardError()));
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

void tst_AppServerAbuse::callWaitingForTheFileStopsWhenItsClientHangsUp()
{
    // The one worker reads a list for a client that gives up (the screen's Cancelar) while the
    // file is held: the worker stops waiting for the file and drops the call, instead of
    // waiting out the lock's time to answer no one.
    AppServerProcess server;
    QVERIFY2(server.start({}, 400, true, {"--workers", "1"}), qPrintable(server.errorString()));
    HeldSqliteFile held(server.databaseFile());
    QVERIFY2(held.isHeld(), qPrintable(held.errorString()));
    const double answered = metric(server.port(), "appserver_http_answered_total");
    const double abandoned = metric(server.port(), "appserver_http_abandoned_total");
    {
        RawConnection leaving(server.port());
        QVERIFY(leaving.send(withLength(callBody())));
        QTRY_COMPARE(metric(server.port(), "appserver_http_calls_in_flight"), 1.0);
        leaving.close();
    }
    // Dropped, not answered: a worker that waited out the lock would answer its error to no one.
    QTRY_COMPARE_WITH_TIMEOUT(metric(server.port(), "appserver_http_calls_in_flight"), 0.0, 20000);
    QCOMPARE(metric(server.port(), "appserver_http_abandoned_total"), abandoned + 1);
    QCOMPARE(metric(server.port(), "appserver_http_answered_total"), answered);
    held.release();
    // The worker and its connection to the file serve the next call as before.
    RpcTestClient client(server.port());
    const Wire::Rpc::Response list = client.call("getDelivery", allOrders);
    QVERIFY2(list.ok, qPrintable(list.errorMessage));
    QVERIFY(list.packet.rowCount() > 0);
}

void tst_AppServerAbuse::shortCallsPassLongOnesThatFillTheQueue()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 40000, true, {"--workers", "1"}), qPrintable(server.errorString()));
    // Order lists of 10,000 orders, more than the one worker and its queue of 1,000 take. The
    // worker is held on the file's lock while they arrive, so they fill the queue however fast
    // the machine drains it.
    HeldSqliteFile held(server.databaseFile());
    QVERIFY2(held.isHeld(), qPrintable(held.errorString()));
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int k = 0; k < 1300; ++k) {
        waiting.push_back(std::make_unique<RawConnection>(server.port()));
        QVERIFY(waiting.back()->send(withLength(callBody())));
    }
    QCOMPARE(waiting.back()->status(), 503);
    held.release();
    // An order's items are read where the call arrives: neither refused nor queued behind them.
    RpcTestClient client(server.port());
    const Wire::Rpc::Response items = client.call("getItens", {"0001", "0000000001"});
    QVERIFY2(items.ok, qPrintable(items.errorMessage));
    QVERIFY(items.packet.rowCount() > 0);
}

void tst_AppServerAbuse::secondServerOnTheSamePortExitsWithOne()
{
    QString output;
    const QString port = QString::number(m_server.port());
    QCOMPARE(AppServerProcess::run({"--db", m_server.dbUrl(), "--listen", "127.0.0.1:" + port}, &output, 30000), 1);
    QVERIFY2(output.contains(QStringLiteral("em uso")), qPrintable(output));
    RpcTestClient client(m_server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

void tst_AppServerAbuse::tokenIsRequiredWhenConfigured_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    QTest::newRow("right token") << QByteArray("Bearer segredo-de-teste-0123456789") << 200;
    QTest::newRow("no header") << QByteArray() << 401;
    QTest::newRow("wrong token") << QByteArray("Bearer segredo-de-teste-0123456780") << 401;
    QTest::newRow("token cut short") << QByteArray("Bearer segredo-de-teste") << 401;
    QTest::newRow("token with more") << QByteArray("Bearer segredo-de-teste-01234567890") << 401;
    QTest::newRow("other scheme") << QByteArray("Basic segredo-de-teste-0123456789") << 401;
    // The scheme's name is case-insensitive; the token is not.
    QTest::newRow("scheme in lower case") << QByteArray("bearer segredo-de-teste-0123456789") << 200;
    QTest::newRow("scheme in capitals") << QByteArray("BEARER segredo-de-teste-0123456789") << 200;
    QTest::newRow("token in capitals") << QByteArray("Bearer SEGREDO-DE-TESTE-0123456789") << 401;
}

void tst_AppServerAbuse::tokenIsRequiredWhenConfigured()
{
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    AppServerProcess& server = m_tokenServer;
    if (!server.isRunning()) {
        const QString tokenFile = m_tokenDir.filePath("token");
        QVERIFY(writeFile(tokenFile, "segredo-de-teste-0123456789\n", QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY2(server.start({}, 8, true, {"--token-file", tokenFile}), qPrintable(server.errorString()));
    }
    httplib::Client client("127.0.0.1", server.port());
    httplib::Headers headers;
    if (!authorization.isEmpty())
        headers.emplace("Authorization", authorization.toStdString());
    const std::string body = callBody({"0001", "0000000001"}, "getItens").toStdString();
    const httplib::Result post = client.Post(RpcTestClient::modulePath, headers, body, "application/json");
    QVERIFY(post);
    QCOMPARE(post->status, status);
    const httplib::Result get = client.Get(RpcTestClient::modulePath, headers);
    QVERIFY(get);
    QCOMPARE(get->status, status);
    if (status == 401)
        QCOMPARE(QByteArray::fromStdString(post->get_header_value("WWW-Authenticate")), QByteArray("Bearer"));
}

void tst_AppServerAbuse::tokenFileAndAddressAreChecked_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("mentions");
    const int ownerOnly = int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("beyond loopback without a token") << QByteArray() << 0 << "0.0.0.0:0" << "--token-file";
    QTest::newRow("token file others can read") << QByteArray("segredo-de-teste-0123456789") << int(ownerOnly | QFile::ReadOther)
                                                << "127.0.0.1:0" << "chmod 600";
    QTest::newRow("token too short") << QByteArray("curto") << ownerOnly << "127.0.0.1:0" << "16";
    QTest::newRow("token with a tab") << QByteArray("segredo-de-teste\t0123456789") << ownerOnly << "127.0.0.1:0" << "controle";
    QTest::newRow("token with an escape") << QByteArray("segredo-de-teste-\x1b[0m-0123456789") << ownerOnly << "127.0.0.1:0" << "controle";
}

void tst_AppServerAbuse::tokenFileAndAddressAreChecked()
{
    QFETCH(QByteArray, token);
    QFETCH(int, permissions);
    QFETCH(QString, listen);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    QStringList arguments = {"--db", m_server.dbUrl(), "--listen", listen};
    if (!token.isEmpty()) {
        QVERIFY(writeFile(dir.filePath("token"), token, QFile::Permissions(permissions)));
        arguments << "--token-file" << dir.filePath("token");
    }
    QString output;
    QCOMPARE(AppServerProcess::run(arguments, &output, 30000), 2);
    QVERIFY2(output.contains(mentions), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("segredo")), "the token is never echoed");
}

void tst_AppServerAbuse::tokenFifoIsRefusedAtOnce()
{
    // Opening a FIFO for reading waits for a writer: the start must not.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("token");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString output;
    QCOMPARE(AppServerProcess::run({"--db", m_server.dbUrl(), "--token-file", fifo}, &output, 30000), 2);
    QVERIFY2(output.contains(QStringLiteral("não é um arquivo comum")), qPrintable(output));
}

void tst_AppServerAbuse::createdDatabaseFileIsTheOwnersAlone()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("demo.sqlite");
    QCOMPARE(AppServerProcess::run({"--db", "sqlite:" + file, "--create-only", "--demo-orders", "4"}), 0);
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFile::Permissions());
}

void tst_AppServerAbuse::repeatedFailuresAreLoggedOnceWithACount()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 8), qPrintable(server.errorString()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("abuse"));
        db.setDatabaseName(server.databaseFile());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec("ALTER TABLE PREVENDA RENAME TO PREVENDA_FORA"), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("abuse"));
    RpcTestClient client(server.port());
    constexpr int calls = 50;
    for (int k = 0; k < calls; ++k)
        QCOMPARE(client.call("getDelivery", allOrders).errorCode, int(Wire::Rpc::ServerError));
    // The count comes out once the burst's ten seconds are over, while the server still runs,
    // not at the next failure minutes later.
    QTRY_VERIFY_WITH_TIMEOUT(server.standardError().contains(QStringLiteral("(repetida %1 vezes").arg(calls - 1)), 20000);
    server.stop();
    const QStringList lines = server.standardError().split(QLatin1Char('\n'));
    const QStringList failures = lines.filter(QStringLiteral("getDelivery: falha no banco"));
    QCOMPARE(failures.size(), 2);
    QVERIFY2(failures.at(1).contains(QStringLiteral("(repetida %1 vezes").arg(calls - 1)), qPrintable(failures.join('\n')));
}

QTEST_GUILESS_MAIN(tst_AppServerAbuse)
#include "tst_AppServerAbuse.moc"
