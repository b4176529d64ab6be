// A long list leaves the server in blocks while its rows are read: the same bytes as the
// packet written whole, cut short (never completed with rows missing) when the call fails
// after it started, and given up when its client hangs up.

#include "AppServerProcess.h"
#include "RawConnection.h"
#include "RpcTestClient.h"
#include "wire/JsonRpc.h"
#include "wire/PacketCodec.h"

#include <httplib.h>

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QStringList allOrders = {"0001", "PFC", "", "T", "", "T"};

QByteArray callBody(const char* method, const QStringList& params)
{
    return QByteArray::fromStdString(Wire::Rpc::requestText(1, QLatin1String(method), params));
}

QByteArray withLength(const QByteArray& body)
{
    return "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

qint64 rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

} // namespace

class tst_AppServerStreaming : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void longListGoesOutInBlocksAsThePacketWrittenWhole();
    void shortAnswerKeepsItsLength();
    void failureAfterTheAnswerStartedCutsItShort();
    void clientThatHangsUpMidAnswerFreesItsWorker();
    void readersThatStopHoldUpNoOtherList();
    void memoryGoesBackAfterBatchesOfLongLists();

private:
    AppServerProcess m_server;
    QSqlDatabase m_db;
};

void tst_AppServerStreaming::initTestCase()
{
    // 2,000 orders a branch: an order list of some 300 KB, several blocks. Two workers and a
    // long idle time-out: a worker held by a client that hung up would hold up the next calls.
    // 1 MiB for the rest of stalled answers, so that a few clients that stop reading pass it.
    QVERIFY2(m_server.start({}, 8000, true, {"--workers", "2", "--idle-timeout", "600", "--stalled-memory", "1"}),
             qPrintable(m_server.errorString()));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
    m_db.setDatabaseName(m_server.databaseFile());
    QVERIFY2(m_db.open(), qPrintable(m_db.lastError().text()));
}

void tst_AppServerStreaming::cleanupTestCase()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
    m_server.stop();
}

void tst_AppServerStreaming::longListGoesOutInBlocksAsThePacketWrittenWhole()
{
    httplib::Client client("127.0.0.1", m_server.port());
    const QByteArray body = callBody("getDelivery", allOrders);
    const auto res = client.Post(RpcTestClient::modulePath, body.constData(), size_t(body.size()), "application/json");
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    QCOMPARE(res->get_header_value("Transfer-Encoding"), std::string("chunked"));
    QVERIFY(!res->has_header("Content-Length"));
    QVERIFY2(res->body.size() > 4 * 64 * 1024, qPrintable(QString::number(res->body.size())));

    const Wire::Rpc::Response answer = Wire::Rpc::parseResponse(res->body);
    QVERIFY(answer.ok);
    QSqlQuery count(m_db);
    QVERIFY(count.exec("SELECT COUNT(*) FROM PREVENDA WHERE CDFILIAL = '0001' AND IDDELIVERY = 'S' AND IDSITUVENDPV IN ('P','F','C')"));
    QVERIFY(count.next());
    QCOMPARE(answer.packet.rowCount(), count.value(0).toInt());
    // Byte for byte the answer that writing the packet whole gives.
    QCOMPARE(QByteArray::fromStdString(res->body),
             QByteArray::fromStdString(Wire::Rpc::resultText("1", Wire::encodePacket(answer.packet))));
}

void tst_AppServerStreaming::shortAnswerKeepsItsLength()
{
    httplib::Client client("127.0.0.1", m_server.port());
    const QByteArray body = callBody("getItens", {"0001", "0000000002"});
    const auto res = client.Post(RpcTestClient::modulePath, body.constData(), size_t(body.size()), "application/json");
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    QCOMPARE(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
    QVERIFY(Wire::Rpc::parseResponse(res->body).ok);
}

void tst_AppServerStreaming::failureAfterTheAnswerStartedCutsItShort()
{
    // An order older than all others comes last, long after the first blocks went out; its
    // date is not on the calendar, so the writer fails there.
    QSqlQuery q(m_db);
    QVERIFY2(q.exec("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, IDDELIVERY, DTVENDAPV) "
                    "VALUES ('0001', 'FEV30', 'P', 'S', '1990-02-30 10:00:00')"),
             qPrintable(q.lastError().text()));
    httplib::Client client("127.0.0.1", m_server.port());
    const QByteArray body = callBody("getDelivery", allOrders);
    const auto res = client.Post(RpcTestClient::modulePath, httplib::Headers{}, body.constData(), size_t(body.size()), "application/json");
    QVERIFY(q.exec("DELETE FROM PREVENDA WHERE NRSEQVENDAPV = 'FEV30'"));
    // The connection is cut before the chunked body ends: no complete answer reaches the
    // client, and so no packet with rows missing.
    QVERIFY(!res);
    QCOMPARE(res.error(), httplib::Error::Read);
    // The server goes on serving.
    RpcTestClient next(m_server.port());
    QVERIFY(next.call("getDelivery", allOrders).ok);
}

void tst_AppServerStreaming::clientThatHangsUpMidAnswerFreesItsWorker()
{
    // More clients than workers take the start of a long answer and hang up.
    for (int k = 0; k < 4; ++k) {
        RawConnection connection(m_server.port());
        QVERIFY(connection.send(withLength(callBody("getDelivery", allOrders))));
        QCOMPARE(connection.status(), 200);
        connection.close();
    }
    // The workers are free again: the next long calls are answered whole.
    RpcTestClient client(m_server.port());
    for (int k = 0; k < 3; ++k) {
        const Wire::Rpc::Response answer = client.call("getDelivery", allOrders);
        QVERIFY(answer.ok);
        QVERIFY(answer.packet.rowCount() > 1000);
    }
}

void tst_AppServerStreaming::readersThatStopHoldUpNoOtherList()
{
    // Branch 0098: 2,000 orders with long notes, a list of some 4 MB, far more than the blocks
    // that may wait and the sockets' buffers hold.
    QSqlQuery q(m_db);
    QVERIFY(m_db.transaction());
    q.prepare("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, IDDELIVERY, DTVENDAPV, DSOBSVENDAPV) "
              "VALUES ('0098', ?, 'P', 'S', '2026-06-30 10:00:00', ?)");
    for (int k = 0; k < 2000; ++k) {
        q.addBindValue(QStringLiteral("P%1").arg(k, 9, 10, QLatin1Char('0')));
        q.addBindValue(QString(2000, QLatin1Char('x')));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QVERIFY(m_db.commit());
    const QByteArray longList = withLength(callBody("getDelivery", {"0098", "PFC", "", "T", "", "T"}));

    // As many clients as workers ask for it and stop reading once its first bytes arrived (a
    // tiny receive buffer fills at once); two more ask after them.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int k = 0; k < 4; ++k) {
        stalled.push_back(std::make_unique<RawConnection>(m_server.port(), 4096));
        QVERIFY(stalled.back()->send(longList));
        if (k < 2)
            QVERIFY(stalled.back()->answerArriving());
    }
    // A list of another client is answered while they stall (the guard only keeps a failing
    // run from hanging: the stalled clients are not cut before 600 s).
    RawConnection other(m_server.port());
    QVERIFY(other.send(withLength(callBody("getDelivery", allOrders))));
    QCOMPARE(other.answer(30000), 200);

    // One of them kept its worker waiting and gets its whole answer once it reads; the others
    // found the waiting place and the memory for stalled answers taken and were cut.
    int whole = 0, cut = 0;
    for (auto& connection : stalled)
        (connection->answer(60000) == 200 ? whole : cut)++;
    QVERIFY(q.exec("DELETE FROM PREVENDA WHERE CDFILIAL = '0098'"));
    QCOMPARE(whole + cut, 4);
    QVERIFY2(whole >= 1 && cut >= 1, qPrintable(QStringLiteral("%1 whole, %2 cut").arg(whole).arg(cut)));
    httplib::Client client("127.0.0.1", m_server.port());
    const auto metrics = client.Get("/metrics");
    QVERIFY(metrics);
    QVERIFY2(QByteArray::fromStdString(metrics->body).contains("appserver_http_stalled_answers_cut_total " + QByteArray::number(cut)),
             metrics->body.c_str());
    QVERIFY(QByteArray::fromStdString(metrics->body).contains("appserver_http_stalled_answer_bytes 0"));
}

void tst_AppServerStreaming::memoryGoesBackAfterBatchesOfLongLists()
{
    // 10,000 orders a branch, 16 workers: 16 connections at once, each with a batch of five
    // whole-branch lists (some 10 MB held until the batch is written), three times over.
    AppServerProcess server;
    QVERIFY2(server.start({}, 40000, true, {"--workers", "16"}), qPrintable(server.errorString()));
    std::string batch = "[";
    for (int k = 0; k < 5; ++k)
        batch += (k ? "," : "") + Wire::Rpc::requestText(k + 1, QStringLiteral("getDelivery"), {QStringLiteral("000%1").arg(1 + k % 4), "PFC", "", "T", "", "T"});
    batch += "]";
    const QByteArray request = withLength(QByteArray::fromStdString(batch));
    std::atomic<bool> done{false};
    std::atomic<qint64> peak{0};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), rssKiB(server.pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::atomic<int> answered{0};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> clients;
        for (int k = 0; k < 16; ++k) {
            clients.emplace_back([&] {
                RawConnection c(server.port());
                if (c.send(request) && c.answer() == 200)
                    ++answered;
            });
        }
        for (std::thread& t : clients)
            t.join();
    }
    done = true;
    sampler.join();
    QCOMPARE(answered.load(), 48);
    // Idle, the server gives back what its busiest moment took (before, it kept all of it).
    QTRY_VERIFY2_WITH_TIMEOUT(rssKiB(server.pid()) < peak.load() / 2,
                              qPrintable(QStringLiteral("RSS %1 KiB, peak %2 KiB").arg(rssKiB(server.pid())).arg(peak.load())), 10000);
}

QTEST_GUILESS_MAIN(tst_AppServerStreaming)
#include "tst_AppServerStreaming.moc"
