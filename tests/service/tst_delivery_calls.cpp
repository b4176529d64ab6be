// The call pattern of the delivery service: each method against the real application server,
// and what a failing server, an error answer and a malformed packet leave behind.

#include "AppServerProcess.h"
#include "Application.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "DeliveryService.h"
#include "Errors.h"
#include "Field.h"
#include "HostWindow.h"
#include "Netconnection.h"
#include "Settings.h"
#include "Showavi.h"

#include <httplib.h>

#include <QMainWindow>
#include <QTcpServer>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QtTest>

#include <regex>
#include <thread>

namespace {

/// A server on loopback that answers every call with the same body: what a broken or foreign
/// server might send.
class CannedServer {
public:
    explicit CannedServer(std::string body, int delayMs = 0)
        : m_body(std::move(body))
        , m_delayMs(delayMs)
    {
        m_server.Get("/rdm/Pdx47200.rdmConsDelivery", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        m_server.Post("/rdm/Pdx47200.rdmConsDelivery", [this](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
            // Answers carry the id of the call they answer, unless the body names one itself.
            std::string body = m_body;
            const std::regex id("\"id\":([0-9]+)");
            std::smatch match;
            const size_t at = body.find("\"id\":ID");
            if (at != std::string::npos && std::regex_search(req.body, match, id))
                body.replace(at, 7, "\"id\":" + match[1].str());
            res.set_content(body, "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~CannedServer()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    std::string m_body;
    int m_delayMs;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

QString deliveryPacket(const QString& operatorName)
{
    return QStringLiteral(
               R"({"fields":[{"name":"IDSITUVENDPV","type":"string","size":1},{"name":"NRSEQVENDAPV","type":"string","size":10},)"
               R"({"name":"DTVENDAPV","type":"datetime"},{"name":"CDLOJA","type":"string","size":10},)"
               R"({"name":"NMRAZSOCCLIE","type":"string","size":50},{"name":"NMCONSUMIDOR","type":"string","size":50},)"
               R"({"name":"NMOPERADOR","type":"string","size":40},{"name":"DSOBSVENDAPV","type":"string","size":2000}],)"
               R"("rows":[["P","0000000001","2026-12-18T10:15:00","01","Cliente","Consumidor",%1,null]]})")
        .arg(operatorName);
}

std::string answer(const QString& packet)
{
    return QStringLiteral(R"({"jsonrpc":"2.0","id":ID,"result":%1})").arg(packet).toStdString();
}

} // namespace

class DeliveryCallsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void eachMethodLoadsItsDataSet();
    void errorAnswerLeavesTheDataSetAsItWas();
    void malformedAnswerIsRefused_data();
    void malformedAnswerIsRefused();
    void downServerFailsUntilItIsBack();
    void slowServerEndsInAnErrorNotAFrozenScreen();
    void transportFailuresReadInPortuguese_data();
    void transportFailuresReadInPortuguese();

private:
    void connectTo(int port);
    /// One call through the pattern; the failure's message, or empty on success.
    QString callInto(TClientDataSet* target, const QString& method, const QStringList& arguments);

    QTemporaryDir m_dir;
    AppServerProcess m_server;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<TfrmConsDelivery> m_screen;
    QList<QStringList> m_sent;
};

void DeliveryCallsTest::initTestCase()
{
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    QVERIFY2(m_server.start(QString(), 200), qPrintable(m_server.errorString()));
    m_host = std::make_unique<HostWindow>();
    DeliveryService::setCallObserver([this](const QString& method, const QStringList& arguments) {
        m_sent.append(QStringList{method} + arguments);
    });
}

void DeliveryCallsTest::cleanupTestCase()
{
    DeliveryService::setCallObserver({});
    m_host.reset();
}

void DeliveryCallsTest::init()
{
    m_screen = std::make_unique<TfrmConsDelivery>();
    m_sent.clear();
    connectTo(m_server.port());
}

void DeliveryCallsTest::cleanup()
{
    m_screen.reset();
}

void DeliveryCallsTest::connectTo(int port)
{
    TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), port);
    m_screen->netDelivery->Close();
    m_screen->netDelivery->Open();
}

QString DeliveryCallsTest::callInto(TClientDataSet* target, const QString& method, const QStringList& arguments)
{
    try {
        DeliveryService::Call(m_screen->netDelivery, method, [&] { return arguments; }, target);
    } catch (const EFrameworkError& error) {
        return error.message();
    }
    return QString();
}

void DeliveryCallsTest::eachMethodLoadsItsDataSet()
{
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0002")), QString());
    QVERIFY(m_screen->cdsDelivery->RecordCount() > 0);
    QVERIFY(!m_screen->cdsDeliveryNRSEQVENDAPV->AsString().isEmpty());
    QVERIFY(m_screen->cdsDeliveryDTVENDAPV->AsDateTime().isValid());
    const QString order = m_screen->cdsDeliveryNRSEQVENDAPV->AsString();

    QCOMPARE(callInto(m_screen->cdsItens, "getItens", {"0002", order}), QString());
    QCOMPARE(callInto(m_screen->cdsReceb, "getReceb", {"0002", order}), QString());
    TfrmFiltConsDelivery dialog;
    QCOMPARE(callInto(dialog.cdsConsumidor, "getConsumidor", {"'000001','000002'", "N"}), QString());
    QVERIFY(dialog.cdsConsumidor->RecordCount() > 0);
    for (int row = 0; row < dialog.cdsConsumidor->RecordCount(); ++row) {
        TDataSet::RecordView view(dialog.cdsConsumidor, row);
        QVERIFY(dialog.cdsConsumidorCHAVE->AsString().startsWith(QLatin1String("000001-"))
                || dialog.cdsConsumidorCHAVE->AsString().startsWith(QLatin1String("000002-")));
    }
    QCOMPARE(m_sent, (QList<QStringList>{{"getDelivery", "0002", "PFC", "", "T", "", "T"},
                                         {"getItens", "0002", order},
                                         {"getReceb", "0002", order},
                                         {"getConsumidor", "'000001','000002'", "N"}}));
    QCOMPARE(ShowAviDepth(), 0);
}

void DeliveryCallsTest::errorAnswerLeavesTheDataSetAsItWas()
{
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    const int rows = m_screen->cdsDelivery->RecordCount();
    m_screen->cdsDelivery->MoveTo(2);
    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", {"0001", "PXZ", "", "T", "", "T"});
    QVERIFY(!message.isEmpty());
    QVERIFY2(message.contains(QStringLiteral("situa"), Qt::CaseInsensitive), qPrintable(message));
    QCOMPARE(ShowAviDepth(), 0);
    QVERIFY(!ShowAviVisible());
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), rows);
    QCOMPARE(m_screen->cdsDelivery->RecNo(), 3);
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
}

void DeliveryCallsTest::malformedAnswerIsRefused_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("named");
    QTest::newRow("text longer than its field") << QString::fromStdString(answer(deliveryPacket('"' + QString(41, 'x') + '"'))) << "NMOPERADOR";
    QTest::newRow("field missing") << QString::fromStdString(answer(deliveryPacket("null").replace(
        QStringLiteral(R"({"name":"NMOPERADOR","type":"string","size":40},)"), QString()).replace(QStringLiteral(",null,null]"), QStringLiteral(",null]"))))
                                   << "NMOPERADOR";
    QTest::newRow("value of the wrong type") << QString::fromStdString(answer(deliveryPacket("12"))) << "NMOPERADOR";
    QTest::newRow("not JSON-RPC") << "<html>oops</html>" << "";
    QTest::newRow("another call's answer") << QString::fromStdString(answer(deliveryPacket("null"))).replace(QStringLiteral("\"id\":ID"), QStringLiteral("\"id\":99")) << "";
}

void DeliveryCallsTest::malformedAnswerIsRefused()
{
    QFETCH(QString, body);
    QFETCH(QString, named);
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    const int rows = m_screen->cdsDelivery->RecordCount();
    CannedServer canned(body.toStdString());
    connectTo(canned.port());
    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001"));
    QVERIFY(!message.isEmpty());
    if (!named.isEmpty())
        QVERIFY2(message.contains(named), qPrintable(message));
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), rows);
    QVERIFY(m_screen->cdsDelivery->Active());
    QCOMPARE(ShowAviDepth(), 0);
    m_screen->netDelivery->Close(); // lets the canned server stop without waiting on a kept-alive socket
}

void DeliveryCallsTest::downServerFailsUntilItIsBack()
{
    AppServerProcess second;
    QVERIFY2(second.start(QString(), 40), qPrintable(second.errorString()));
    const int port = second.port();
    connectTo(port);
    second.stop();
    const QString message = callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"});
    QVERIFY2(message.contains(QStringLiteral("servidor de aplicação")), qPrintable(message));
    QVERIFY(!m_screen->cdsItens->Active());
    QCOMPARE(ShowAviDepth(), 0);
    // The same port again: each call tries the server anew and works once it answers.
    QVERIFY2(second.start(QString(), 40, true, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)}),
             qPrintable(second.errorString()));
    QCOMPARE(callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"}), QString());
    QVERIFY(m_screen->cdsItens->Active());
}

void DeliveryCallsTest::slowServerEndsInAnErrorNotAFrozenScreen()
{
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 300);
    CannedServer slow(answer(deliveryPacket("null")), 2000);
    connectTo(slow.port());
    // The answer would be a good packet, had the call waited for it.
    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001"));
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    QVERIFY2(message.contains(QStringLiteral("não respondeu")), qPrintable(message));
    QVERIFY(!m_screen->cdsDelivery->Active());
    QCOMPARE(ShowAviDepth(), 0);
    m_screen->netDelivery->Close();
}

void DeliveryCallsTest::transportFailuresReadInPortuguese_data()
{
    QTest::addColumn<bool>("slow");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nobody listens") << false
                                    << "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1 "
                                       "(conexão recusada ou servidor fora de alcance).";
    QTest::newRow("answer too late") << true
                                     << "O servidor de aplicação em 127.0.0.1:%1 não respondeu a getItens "
                                        "(a resposta não chegou a tempo ou a conexão caiu).";
}

void DeliveryCallsTest::transportFailuresReadInPortuguese()
{
    QFETCH(bool, slow);
    QFETCH(QString, expected);
    std::unique_ptr<CannedServer> canned;
    int port = 0;
    if (slow) {
        TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 300);
        canned = std::make_unique<CannedServer>(answer(deliveryPacket("null")), 2000);
        port = canned->port();
    } else {
        QTcpServer probe; // a loopback port that was free a moment ago and has no listener now
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    connectTo(port);
    const QString message = callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"});
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    QCOMPARE(message, expected.arg(port));
    m_screen->netDelivery->Close();
}

QTEST_MAIN(DeliveryCallsTest)
#include "tst_delivery_calls.moc"
