// The call pattern of the delivery service: each method against the real application server,
// and what a failing server, an error answer and a malformed packet leave behind.

#include "AppServerProcess.h"
#include "runtime/Application.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "runtime/Context.h"
#include "DeliveryService.h"
#include "Errors.h"
#include "Field.h"
#include "HostWindow.h"
#include "JoinedThreads.h"
#include "remote/Netconnection.h"
#include "Settings.h"
#include "runtime/Showavi.h"

#include <httplib.h>

#include <QMainWindow>
#include <QTcpServer>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include <csignal>

#include <sys/stat.h>

namespace {

/// A server on loopback that answers every call with the same body: what a broken or foreign
/// server might send.
class CannedServer {
public:
    // Once this returns, the port is bound and the listener is running, so a test can read port()
    // and connect at once.
    explicit CannedServer(std::string body, int delayMs = 0)
        : m_body(std::move(body))
        , m_delayMs(delayMs)
    {
        // The GET is answered at once with an empty object: neither the delay nor the canned body
        // applies to it, only to a posted call.
        m_server.Get("/rdm/Pdx47200.rdmConsDelivery", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        m_server.Post("/rdm/Pdx47200.rdmConsDelivery", [this](const httplib::Request& req, httplib::Response& res) {
            // The delay comes before anything is written, so the client sees a server that took
            // the call and stays silent for that long.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
            // Answers carry the id of the call they answer, unless the body names one itself.
            std::string body = m_body;
            // The parentheses catch the digits alone, so a posted "id":12 gives 12 as match[1].
            const std::regex id("\"id\":([0-9]+)");
            std::smatch match;
            const size_t at = body.find("\"id\":ID");
            // A body without the placeholder goes out unchanged: that is how a test sends a
            // foreign id such as 99, or text that is no JSON at all. The 7 below is the length of
            // the placeholder, "id":ID, quotes included.
            if (at != std::string::npos && std::regex_search(req.body, match, id))
                body.replace(at, 7, "\"id\":" + match[1].str());
            res.set_content(body, "application/json");
        });
        // Binding happens here and not on the thread, so m_port is known before the listener
        // starts. The system picks a free port, which keeps servers of different tests apart.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits for the listening loop, so that no client comes too early and the destructor's
        // stop() finds a loop to end.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~CannedServer()
    {
        // The thread sits in listen_after_bind() until the server is stopped; joining first would
        // wait forever.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    // May hold "id":ID where the id of the call belongs; the handler fills that in on a copy, so
    // one server can answer several calls.
    std::string m_body;
    int m_delayMs;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

/// A server on loopback whose answer is written by the test, byte by byte if need be: an answer
/// that drips, one that never ends, a compressed one. Records what the client asked for.
class StreamingServer {
public:
    using Writer = std::function<void(httplib::Response&)>;
    // Starts like CannedServer: bind, listen on a thread, wait until it runs. The writer is called
    // on the server's thread, so what it shares with the test has to be atomic, constant or owned
    // by the writer.
    explicit StreamingServer(Writer writer)
        : m_writer(std::move(writer))
    {
        m_server.Get("/rdm/Pdx47200.rdmConsDelivery", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        m_server.Post("/rdm/Pdx47200.rdmConsDelivery", [this](const httplib::Request& req, httplib::Response& res) {
            // Noted before the writer runs, so it is there even when the answer never ends. A call
            // without the header leaves it empty.
            m_acceptEncoding = req.get_header_value("Accept-Encoding");
            // The writer gets the response and not the request, so it cannot copy the call's id.
            // Tests that need one write 1, the id of the first call made on their connection.
            m_writer(res);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~StreamingServer()
    {
        m_server.stop();
        m_thread.join();
    }
    // The port the system chose, for connectTo().
    int port() const { return m_port; }
    std::string acceptEncoding() const { return m_acceptEncoding; }

private:
    Writer m_writer;
    httplib::Server m_server;
    std::thread m_thread;
    std::string m_acceptEncoding;
    int m_port = 0;
};

// A packet of nine fields and one row, where only NMOPERADOR, the seventh value, varies. The
// argument is inserted as raw JSON, so a text must bring its own quotes: "Ana" with quotes is a
// string, null is a null, and 12 is a number in a string field.
QString deliveryPacket(const QString& operatorName)
{
    return QStringLiteral(
               R"({"fields":[{"name":"IDSITUVENDPV","type":"string","size":1},{"name":"NRSEQVENDAPV","type":"string","size":10},)"
               R"({"name":"DTVENDAPV","type":"datetime"},{"name":"CDLOJA","type":"string","size":10},)"
               R"({"name":"NMRAZSOCCLIE","type":"string","size":50},{"name":"NMCONSUMIDOR","type":"string","size":50},)"
               R"({"name":"NMOPERADOR","type":"string","size":40},{"name":"DSOBSVENDAPV","type":"string","size":2000},)"
               R"({"name":"VRTOTVENDPV","type":"float"}],)"
               R"("rows":[["P","0000000001","2026-12-18T10:15:00","01","Cliente","Consumidor",%1,null,12.5]]})")
        .arg(operatorName);
}

// Wraps a packet as a JSON-RPC answer. The id stays the bare word ID, which is not valid JSON, so
// whoever sends the text must first replace it with a number.
std::string answer(const QString& packet)
{
    return QStringLiteral(R"({"jsonrpc":"2.0","id":ID,"result":%1})").arg(packet).toStdString();
}

} // namespace

// Every test function, and every data row of one, gets a new screen connected to the one real
// server, which runs for the whole class. A test that needs another server calls connectTo() again
// and need not point the settings back, because init() does. Timeouts, bounds and the token file
// are not reset there: the test that changes them restores them.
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
    void reconnectInACallReadsTheSettingsAgain();
    void slowServerEndsInAnErrorNotAFrozenScreen();
    void transportFailuresReadInPortuguese_data();
    void transportFailuresReadInPortuguese();
    void drippingAnswerEndsAtTheCallDeadline();
    void answersBeyondTheBoundOrCompressedAreRefused_data();
    void answersBeyondTheBoundOrCompressedAreRefused();
    void answerLongerThanTheBoundThatHoldsLittleLoads_data();
    void answerLongerThanTheBoundThatHoldsLittleLoads();
    void tokenFromTheSettingsReachesTheServer();
    void tokenFileIsCheckedAsTheServerChecksItsOwn_data();
    void tokenFileIsCheckedAsTheServerChecksItsOwn();
    void answerInSmallPiecesIsDecodedAsItArrives();
    void callGivenUpWhileItWaitsEndsCancelled();

private:
    void connectTo(int port);
    /// One call through the pattern; the failure's message, or empty on success.
    QString callInto(TClientDataSet* target, const QString& method, const QStringList& arguments);
    /// A getItens call on a fresh connection to that port, with that token file set.
    QString callIntoServer(int port, const QString& tokenFile);

    // Holds the settings file and the token files of all tests, so names must not collide between
    // tests or data rows.
    QTemporaryDir m_dir;
    AppServerProcess m_server;
    std::unique_ptr<HostWindow> m_host;
    // Owns the connection and the data sets the tests look at; replaced for each test, so nothing
    // loaded by one is seen by the next.
    std::unique_ptr<TfrmConsDelivery> m_screen;
    // Each entry is one call: the method's name, then its arguments. Filled by the observer set in
    // initTestCase() and emptied by init().
    QList<QStringList> m_sent;
};

void DeliveryCallsTest::initTestCase()
{
    // Comes before any other use of the settings, so the tests read and write a file of their own
    // and not the one of the user who runs them.
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    // The value the tests that shorten the timeout put back; a change here has to be made there
    // too.
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    QVERIFY2(m_server.start(QString(), 200), qPrintable(m_server.errorString()));
    m_host = std::make_unique<HostWindow>();
    // The observer captures this object and stays set for all the tests, so it records calls made
    // by any of them.
    DeliveryService::setCallObserver([this](const QString& method, const QStringList& arguments) {
        m_sent.append(QStringList{method} + arguments);
    });
}

void DeliveryCallsTest::cleanupTestCase()
{
    // cleanup() has dropped the last screen by now; the host window goes next, and the shared
    // context is reset last.
    m_host.reset();
    TContext::current().reset();
}

void DeliveryCallsTest::init()
{
    // Assigning the new screen also destroys an earlier one, should it still be there.
    m_screen = std::make_unique<TfrmConsDelivery>();
    // Emptied after the screen is built, so that m_sent starts with the test's own calls.
    m_sent.clear();
    connectTo(m_server.port());
}

void DeliveryCallsTest::cleanup()
{
    m_screen.reset();
}

// Also the way to make a new timeout, bound or token file count: tests change the setting first
// and then connect.
void DeliveryCallsTest::connectTo(int port)
{
    TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), port);
    // Closing first makes Open() start a new connection with the host and port just written,
    // instead of staying on the one it had.
    m_screen->netDelivery->Close();
    m_screen->netDelivery->Open();
}

// Makes a failure comparable as text. Success is the empty string, so tests compare with QString()
// to demand it. Only EFrameworkError is caught; another kind of exception reaches the test.
QString DeliveryCallsTest::callInto(TClientDataSet* target, const QString& method, const QStringList& arguments)
{
    try {
        // The arguments go in as a function that refers to this method's parameter, so it is valid
        // only until callInto() returns.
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
    // Taken from the list just loaded, so the two calls below ask for an order this branch really
    // has.
    const QString order = m_screen->cdsDeliveryNRSEQVENDAPV->AsString();

    QCOMPARE(callInto(m_screen->cdsItens, "getItens", {"0002", order}), QString());
    QCOMPARE(callInto(m_screen->cdsReceb, "getReceb", {"0002", order}), QString());
    TfrmFiltConsDelivery dialog;
    // The two codes travel as one argument, a list with its own quotes and comma, not as two
    // arguments.
    QCOMPARE(callInto(dialog.cdsConsumidor, "getConsumidor", {"'000001','000002'", "N"}), QString());
    QVERIFY(dialog.cdsConsumidor->RecordCount() > 0);
    for (int row = 0; row < dialog.cdsConsumidor->RecordCount(); ++row) {
        // The view gives the field that row's value for as long as it lives, here one turn of the
        // loop.
        TDataSet::RecordView view(dialog.cdsConsumidor, row);
        // A key begins with one of the codes asked for and a dash, such as 000001-, so a row of
        // another consumer would show here.
        QVERIFY(dialog.cdsConsumidorCHAVE->AsString().startsWith(QLatin1String("000001-"))
                || dialog.cdsConsumidorCHAVE->AsString().startsWith(QLatin1String("000002-")));
    }
    // Compares the whole record, in order: a call sent twice or one nobody asked for fails here as
    // well. It also fixes what unfilteredDeliveryArguments() expands to, nine arguments of which
    // the branch is the first.
    QCOMPARE(m_sent, (QList<QStringList>{{"getDelivery", "0002", "PFC", "", "T", "", "T", "", "", "S"},
                                         {"getItens", "0002", order},
                                         {"getReceb", "0002", order},
                                         {"getConsumidor", "'000001','000002'", "N"}}));
    QCOMPARE(ShowAviDepth(), 0);
}

void DeliveryCallsTest::errorAnswerLeavesTheDataSetAsItWas()
{
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    const int rows = m_screen->cdsDelivery->RecordCount();
    // Leaves the first row on purpose: a data set that was reloaded or reset would no longer stand
    // here. MoveTo() counts from 0 and RecNo() from 1, so this is record 3 below.
    m_screen->cdsDelivery->MoveTo(2);
    // X and Z are not among the letters the server accepts, so it answers with an error object in
    // place of rows.
    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", {"0001", "PXZ", "", "T", "", "T"});
    // The user reads what could not be fetched, and the server's own words on the value it refused.
    QCOMPARE(message, QStringLiteral("Não foi possível buscar os pedidos da filial: o servidor de aplicação recusou a consulta "
                                     "(código -32602). Situacoes inválida (\"PXZ\"): informe de uma a três das letras P, F e C, "
                                     "sem repetir."));
    QCOMPARE(ShowAviDepth(), 0);
    QVERIFY(!ShowAviVisible());
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), rows);
    QCOMPARE(m_screen->cdsDelivery->RecNo(), 3);
    // The refusal must not spoil the connection or the data set: the same call with good arguments
    // loads again.
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
}

void DeliveryCallsTest::malformedAnswerIsRefused_data()
{
    QTest::addColumn<QString>("body");
    // The field the message has to name; empty where no field is at fault, and then any message
    // will do.
    QTest::addColumn<QString>("named");
    // NMOPERADOR is declared with size 40, so 41 letters are one too many.
    QTest::newRow("text longer than its field") << QString::fromStdString(answer(deliveryPacket('"' + QString(41, 'x') + '"'))) << "NMOPERADOR";
    // Takes the field out of the declaration and one null out of the row, so both have eight
    // entries. The packet agrees with itself and fails only because the data set needs a field it
    // does not bring.
    QTest::newRow("field missing") << QString::fromStdString(answer(deliveryPacket("null").replace(
        QStringLiteral(R"({"name":"NMOPERADOR","type":"string","size":40},)"), QString()).replace(QStringLiteral(",null,null,12.5]"), QStringLiteral(",null,12.5]"))))
                                   << "NMOPERADOR";
    // A bare number in a field declared as a string.
    QTest::newRow("value of the wrong type") << QString::fromStdString(answer(deliveryPacket("12"))) << "NMOPERADOR";
    QTest::newRow("not JSON-RPC") << "<html>oops</html>" << "";
    // The placeholder is gone from this body, so the canned server sends 99 as it is, and the call
    // gets a good packet under an id it never used.
    QTest::newRow("another call's answer") << QString::fromStdString(answer(deliveryPacket("null"))).replace(QStringLiteral("\"id\":ID"), QStringLiteral("\"id\":99")) << "";
}

void DeliveryCallsTest::malformedAnswerIsRefused()
{
    QFETCH(QString, body);
    QFETCH(QString, named);
    // Loaded from the real server first, so that there are rows the refused answer could destroy.
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    const int rows = m_screen->cdsDelivery->RecordCount();
    CannedServer canned(body.toStdString());
    connectTo(canned.port());
    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001"));
    QVERIFY(!message.isEmpty());
    if (!named.isEmpty())
        QVERIFY2(message.contains(named), qPrintable(message));
    // A refused answer must leave both the rows and the open state as they were, whether it failed
    // at its first byte or inside a row.
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), rows);
    QVERIFY(m_screen->cdsDelivery->Active());
    QCOMPARE(ShowAviDepth(), 0);
    m_screen->netDelivery->Close(); // lets the canned server stop without waiting on a kept-alive socket
}

void DeliveryCallsTest::downServerFailsUntilItIsBack()
{
    AppServerProcess second;
    QVERIFY2(second.start(QString(), 40), qPrintable(second.errorString()));
    // Kept while the server runs, since the restart below must listen on this very port.
    const int port = second.port();
    // Connected while the server is still up, so the call meets a connection that breaks rather
    // than one that was never made.
    connectTo(port);
    second.stop();
    const QString message = callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"});
    QVERIFY2(message.contains(QStringLiteral("servidor de aplicação")), qPrintable(message));
    QVERIFY(!m_screen->cdsItens->Active());
    QCOMPARE(ShowAviDepth(), 0);
    // The same port again: each call tries the server anew and works once it answers.
    QVERIFY2(second.start(QString(), 40, true, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)}),
             qPrintable(second.errorString()));
    // No connectTo() in between: the call has to bring the connection back by itself.
    QCOMPARE(callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"}), QString());
    QVERIFY(m_screen->cdsItens->Active());
}

void DeliveryCallsTest::reconnectInACallReadsTheSettingsAgain()
{
    AppServerProcess gone;
    QVERIFY2(gone.start(QString(), 40), qPrintable(gone.errorString()));
    connectTo(gone.port());
    gone.stop();
    QVERIFY(!callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"}).isEmpty()); // the connection broke
    // The server is elsewhere now and the settings say so: the call's own reconnect finds it.
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), m_server.port());
    QCOMPARE(callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"}), QString());
    // Only the setting was changed, not the connection, so the new port shows that the reconnect
    // read it.
    QCOMPARE(m_screen->netDelivery->Port(), m_server.port());
}

void DeliveryCallsTest::slowServerEndsInAnErrorNotAFrozenScreen()
{
    // Set before connectTo(), and far below the 2000 ms the server takes, so the call ends on its
    // own limit.
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 300);
    CannedServer slow(answer(deliveryPacket("null")), 2000);
    connectTo(slow.port());
    // The answer would be a good packet, had the call waited for it.
    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001"));
    // Put back before the checks: a failed check returns from the function, and the short timeout
    // would stay for the tests that follow.
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    QVERIFY2(message.contains(QStringLiteral("não respondeu")), qPrintable(message));
    // This screen has loaded nothing yet, so the data set must still be closed.
    QVERIFY(!m_screen->cdsDelivery->Active());
    QCOMPARE(ShowAviDepth(), 0);
    m_screen->netDelivery->Close();
}

void DeliveryCallsTest::transportFailuresReadInPortuguese_data()
{
    QTest::addColumn<bool>("slow");
    QTest::addColumn<QString>("expected");
    // One wording for the server out of reach, whether the connect or the answer failed; it
    // names what the user was waiting for, never the method.
    QTest::newRow("nobody listens") << false
                                    << "Não foi possível buscar os itens do pedido: o servidor de aplicação em 127.0.0.1:%1 "
                                       "não respondeu (conexão recusada ou servidor fora de alcance).";
    QTest::newRow("answer too late") << true
                                     << "Não foi possível buscar os itens do pedido: o servidor de aplicação em 127.0.0.1:%1 "
                                        "não respondeu (a resposta não chegou a tempo ou a conexão caiu).";
}

void DeliveryCallsTest::transportFailuresReadInPortuguese()
{
    QFETCH(bool, slow);
    QFETCH(QString, expected);
    // Declared outside the branch so that the server lives until the call has ended.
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
    // For the port without a listener this already meets a refusal, yet it runs outside
    // callInto(): opening must leave the failure for the call to report.
    connectTo(port);
    const QString message = callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"});
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    // The expected texts keep %1 for the port, which is known only now. The whole message is
    // compared, so a changed word fails here.
    QCOMPARE(message, expected.arg(port));
    m_screen->netDelivery->Close();
}

void DeliveryCallsTest::drippingAnswerEndsAtTheCallDeadline()
{
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    const int rows = m_screen->cdsDelivery->RecordCount();
    // A byte every 50 ms: each read is quick, the answer never ends.
    std::atomic<bool> stop{false};
    // Refers to the stop flag, which is declared before the server and so outlives its thread.
    StreamingServer server([&stop](httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&stop](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Returning false ends the answer, either because the test raised the flag or because
            // the client hung up.
            return !stop && sink.write(" ", 1);
        });
    });
    // Each gap of 50 ms is far below 600 ms, so a limit on single reads would never strike. Only
    // one on the whole call ends it, after some twelve bytes.
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 600);
    connectTo(server.port());
    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001"));
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    // Raised before the checks, so the server's thread can finish and be joined even when one of
    // them fails.
    stop = true;
    QVERIFY2(message.contains(QStringLiteral("não respondeu")), qPrintable(message));
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), rows);
    QCOMPARE(ShowAviDepth(), 0);
    // The screen goes on working with a server that answers.
    connectTo(m_server.port());
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
}

void DeliveryCallsTest::answersBeyondTheBoundOrCompressedAreRefused_data()
{
    // Chooses the branch of the server's writer in the test; 2, the gzip answer, is the one left
    // for its final else.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("mentions");
    // The bound is on what the answer holds once decoded, whatever its framing.
    QTest::newRow("rows beyond the bound, declared length") << 0 << "limite";
    QTest::newRow("rows beyond the bound, chunked") << 1 << "limite";
    QTest::newRow("gzip answer") << 2 << "comprimido";
    // Malformed from its first bytes and endless: what is read on to keep the connection counts.
    QTest::newRow("endless answer, malformed from the start") << 3 << "limite";
    // A hostile server: one text that never ends is held while it arrives.
    QTest::newRow("endless text value") << 4 << "limite";
    QTest::newRow("endless nesting") << 5 << "limite";
}

void DeliveryCallsTest::answersBeyondTheBoundOrCompressedAreRefused()
{
    QFETCH(int, mode);
    QFETCH(QString, mentions);
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    const int rows = m_screen->cdsDelivery->RecordCount();
    // Some 3,000 rows hold far more than the 100 KiB bound below.
    const QString one = QStringLiteral(R"(["P","0000000001","2026-12-18T10:15:00","01","Cliente","Consumidor","Operador",null,12.5])");
    // Starts with one row and adds 2999, at about 90 bytes each with the comma: some 270,000 bytes
    // against a bound of 102,400.
    QString many = one;
    for (int k = 1; k < 3000; ++k)
        many += ',' + one;
    // The packet's single row is the same text as the row above, so replacing it puts all 3000 in
    // its place. The text is shared because the chunk providers still read it after the writer has
    // returned.
    const auto big = std::make_shared<std::string>(answer(deliveryPacket(QStringLiteral("\"Operador\"")).replace(one, many)));
    big->replace(big->find("\"id\":ID"), 7, "\"id\":1");
    StreamingServer server([mode, big](httplib::Response& res) {
        if (mode == 0) {
            // set_content() declares the body's length; the chunked branch sends the same text
            // without one.
            res.set_content(*big, "application/json");
        } else if (mode == 1) {
            res.set_chunked_content_provider("application/json", [big](size_t offset, httplib::DataSink& sink) {
                // The offset counts the bytes already sent. At the end done() closes the chunked
                // body properly, so the client sees a complete answer and not a broken one.
                if (offset >= big->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(big->data() + offset, std::min<size_t>(8192, big->size() - offset));
            });
        } else if (mode == 3 || mode == 4 || mode == 5) {
            // Never calls done(), so this answer ends only when a write fails because the client
            // has gone.
            res.set_chunked_content_provider("application/json", [mode](size_t offset, httplib::DataSink& sink) {
                std::string block;
                // The opening is sent once. What follows continues it without end: blanks after
                // the broken start, letters inside the open string, or ever deeper arrays.
                if (offset == 0)
                    block = mode == 3 ? std::string("<html>") : mode == 4 ? std::string(R"({"jsonrpc":"2.0","id":1,"result":{"rows":[[")")
                                                                       : std::string(R"({"jsonrpc":"2.0","extra":)");
                block += std::string(64 * 1024, mode == 3 ? ' ' : mode == 4 ? 'a' : '[');
                return sink.write(block.data(), block.size());
            });
        } else {
            // A few hundred bytes that would inflate to gigabytes; the client must not inflate them.
            res.set_header("Content-Encoding", "gzip");
            // The length 8 is needed because the literal contains zero bytes, and a std::string
            // built without it would stop at the first.
            res.set_content(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8) + std::string(200, '\0'), "application/json");
        }
    });
    // 102,400 bytes, set before connecting like the other settings.
    TSettings::setValue(QLatin1String(TSettings::Key::MaxAnswerBytes), 100 * 1024);
    connectTo(server.port());
    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001"));
    // Removed rather than set to a number, so later tests run with the default, and done before
    // the checks in case one fails.
    TSettings::remove(QLatin1String(TSettings::Key::MaxAnswerBytes));
    QVERIFY2(message.contains(mentions), qPrintable(message));
    // The client asks for an uncompressed answer in every mode, so the gzip one is something it
    // did not ask for.
    QCOMPARE(server.acceptEncoding(), std::string("identity"));
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), rows);
    QVERIFY(m_screen->cdsDelivery->Active());
    QCOMPARE(ShowAviDepth(), 0);
    m_screen->netDelivery->Close();
}

void DeliveryCallsTest::answerLongerThanTheBoundThatHoldsLittleLoads_data()
{
    QTest::addColumn<bool>("declared");
    // Empty means that the call has to succeed; otherwise a word the refusal has to contain.
    QTest::addColumn<QString>("message");
    // Streamed, the body may pass the bound as long as what it holds does not. A length
    // declared beyond the bound is refused before the body is waited for: the server declares
    // one only for a short answer.
    QTest::newRow("chunked") << false << QString();
    QTest::newRow("declared length") << true << QStringLiteral("limite");
}

void DeliveryCallsTest::answerLongerThanTheBoundThatHoldsLittleLoads()
{
    QFETCH(bool, declared);
    QFETCH(QString, message);
    // 300 KiB of blanks after one row: the body passes the 100 KiB bound, what it holds does not.
    const auto body = std::make_shared<std::string>(answer(deliveryPacket(QStringLiteral("\"Jo\u00e3o\""))) + std::string(300 * 1024, ' '));
    StreamingServer server([declared, body](httplib::Response& res) {
        // Works on a copy, so the shared text keeps its placeholder for another call.
        std::string text = *body;
        text.replace(text.find("\"id\":ID"), 7, "\"id\":1");
        if (declared) {
            // Declares about 300 KiB, which is three times the bound, before the first byte of the
            // body.
            res.set_content(text, "application/json");
            return;
        }
        res.set_chunked_content_provider("application/json", [text](size_t offset, httplib::DataSink& sink) {
            if (offset >= text.size()) {
                sink.done();
                return true;
            }
            return sink.write(text.data() + offset, std::min<size_t>(8192, text.size() - offset));
        });
    });
    TSettings::setValue(QLatin1String(TSettings::Key::MaxAnswerBytes), 100 * 1024);
    connectTo(server.port());
    const QString got = callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001"));
    TSettings::remove(QLatin1String(TSettings::Key::MaxAnswerBytes));
    if (message.isEmpty()) {
        QCOMPARE(got, QString());
        // The blanks after the answer add no row and no error.
        QCOMPARE(m_screen->cdsDelivery->RecordCount(), 1);
        QCOMPARE(m_screen->cdsDelivery->FieldByName("NMOPERADOR")->AsString(), QStringLiteral("João"));
    } else {
        QVERIFY2(got.contains(message), qPrintable(got));
    }
    m_screen->netDelivery->Close();
}

void DeliveryCallsTest::answerInSmallPiecesIsDecodedAsItArrives()
{
    // Every answer comes chunked, three bytes a chunk: the second one is malformed in its
    // middle, with good rows before and after it.
    const QString row = QStringLiteral(R"(["P","0000000001","2026-12-18T10:15:00","01","Cliente","Consumidor",%1,null,12.5])");
    // Turns the single row into three, with the operators Ana, João and null. João is written with
    // a JSON escape of six characters, so pieces of three bytes are sure to cut through it.
    const QString good = deliveryPacket(QStringLiteral("\"Jo\\u00e3o\"")).replace(row.arg(QStringLiteral("\"Jo\\u00e3o\"")),
                                                                              row.arg(QStringLiteral("\"Ana\"")) + ',' + row.arg(QStringLiteral("\"Jo\\u00e3o\"")) + ',' + row.arg(QStringLiteral("null")));
    QString bad = good;
    // A number where Ana stood, in the first row, which the message below must name as linha 1.
    bad.replace(QStringLiteral("\"Ana\""), QStringLiteral("12"));
    std::atomic<int> calls{0};
    httplib::Server server;
    server.Get("/rdm/Pdx47200.rdmConsDelivery", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    server.Post("/rdm/Pdx47200.rdmConsDelivery", [&](const httplib::Request& req, httplib::Response& res) {
        std::smatch match;
        std::regex_search(req.body, match, std::regex("\"id\":([0-9]+)"));
        // Only the second call gets the malformed answer; the first and third show the connection
        // before and after it.
        auto body = std::make_shared<std::string>(answer(++calls == 2 ? bad : good));
        // Three calls share this connection, so each answer has to take its id from its own
        // request.
        body->replace(body->find("\"id\":ID"), 7, "\"id\":" + match[1].str());
        res.set_chunked_content_provider("application/json", [body](size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            // At most three bytes a chunk, and fewer for the last, so names, escapes and numbers
            // are split between chunks.
            return sink.write(body->data() + offset, std::min<size_t>(3, body->size() - offset));
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    // join() calls this function first, since listen_after_bind() returns only after a stop.
    // Declared after the server, so on an early return the thread is ended before the server is
    // destroyed.
    JoinedThreads listener([&] { server.stop(); });
    listener.start([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    connectTo(port);
    // Counted after connecting, so any later rise is a reconnect made by one of the calls.
    const int connects = m_screen->netDelivery->ConnectCount();

    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), 3);
    // The second row, João, whose escape arrived in pieces.
    m_screen->cdsDelivery->MoveTo(1);
    QCOMPARE(m_screen->cdsDelivery->FieldByName("NMOPERADOR")->AsString(), QStringLiteral("João"));

    const QString message = callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001"));
    QVERIFY2(message.contains(QStringLiteral("NMOPERADOR")) && message.contains(QStringLiteral("linha 1")), qPrintable(message));
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), 3);

    // The malformed answer was read to its end: the kept-alive connection serves the next call.
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), 3);
    QCOMPARE(m_screen->netDelivery->ConnectCount(), connects);
    // One request for each call: the malformed answer was not asked for a second time.
    QCOMPARE(calls.load(), 3);
    // Closed before the join, so the server does not wait on the idle connection.
    m_screen->netDelivery->Close();
    listener.join();
}

void DeliveryCallsTest::tokenFromTheSettingsReachesTheServer()
{
    const QString tokenFile = m_dir.filePath(QStringLiteral("token"));
    {
        QFile file(tokenFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The line break ends the line and is not part of the token; server and client read this
        // same file.
        file.write("token-da-loja-0123456789\n");
        file.close();
        // Readable by its owner alone, so this test meets no warning about the file's permissions.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    AppServerProcess guarded;
    QVERIFY2(guarded.start(QString(), 40, true, {QStringLiteral("--token-file"), tokenFile}), qPrintable(guarded.errorString()));
    // Without the setting the server refuses, and says why.
    const QString refused = callIntoServer(guarded.port(), QString());
    QVERIFY2(refused.contains(QStringLiteral("token")), qPrintable(refused));
    QVERIFY(!m_screen->cdsItens->Active());
    QCOMPARE(ShowAviDepth(), 0);
    // A missing file is a clear message too.
    const QString missing = callIntoServer(guarded.port(), m_dir.filePath(QStringLiteral("nenhum")));
    // The message names the setting's key, which tells the operator what to correct.
    QVERIFY2(missing.contains(QLatin1String(TSettings::Key::ServerTokenFile)), qPrintable(missing));
    // Same server and same call as the two refusals above; only the token file has changed.
    QCOMPARE(callIntoServer(guarded.port(), tokenFile), QString());
    QVERIFY(m_screen->cdsItens->Active());
    TSettings::remove(QLatin1String(TSettings::Key::ServerTokenFile));
    m_screen->netDelivery->Close();
}

void DeliveryCallsTest::tokenFileIsCheckedAsTheServerChecksItsOwn_data()
{
    // Picks the client's file: 0 is a FIFO, 1 has a control byte in the token, 2 is a good token
    // in a file others may read.
    QTest::addColumn<int>("kind");
    // Empty for the file that works but brings a warning.
    QTest::addColumn<QString>("refusal");
    // A FIFO would hold the open until someone writes to it; a control byte cannot travel in a
    // header. A file others may read works, and the operator is told, as the server would.
    QTest::newRow("a FIFO") << 0 << QStringLiteral("não é um arquivo comum");
    QTest::newRow("a control byte in the token") << 1 << QStringLiteral("caractere de controle");
    QTest::newRow("readable by others") << 2 << QString();
}

void DeliveryCallsTest::tokenFileIsCheckedAsTheServerChecksItsOwn()
{
    QFETCH(int, kind);
    QFETCH(QString, refusal);
    const QByteArray token = "token-da-loja-0123456789";
    // The server's own file is good in every row, so what happens comes from the client's file.
    const QString serverFile = m_dir.filePath(QStringLiteral("token-do-servidor"));
    // The kind is part of the name because the directory outlives the row: a FIFO left at the same
    // path would hold up the next row's open for writing.
    const QString clientFile = m_dir.filePath(QStringLiteral("token-do-cliente-%1").arg(kind));
    for (const QString& path : {serverFile, clientFile}) {
        if (path == clientFile && kind == 0) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            // Nothing is written to the FIFO: opening it for writing here would wait for a reader
            // that does not exist.
            continue;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The literal is in two parts because a hex escape takes all the hex digits after it;
        // joined, the digits of 0123456789 would become part of the \x01.
        file.write(path == clientFile && kind == 1 ? "token-da-loja\x01" "0123456789\n" : token + '\n');
        file.close();
        const bool othersRead = path == clientFile && kind == 2;
        // Sets the permissions outright, so the result does not depend on the umask of whoever
        // runs the test.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | (othersRead ? QFile::ReadGroup | QFile::ReadOther : QFile::Permissions())));
    }
    AppServerProcess guarded;
    QVERIFY2(guarded.start(QString(), 40, true, {QStringLiteral("--token-file"), serverFile}), qPrintable(guarded.errorString()));
    // Announced before the call that causes it. Qt Test fails the row if the warning never comes,
    // so this is the check that the operator is told. The path is escaped because it becomes part
    // of a pattern.
    if (refusal.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Aviso: .*%1.*legível só por ele \\(chmod 600\\)").arg(QRegularExpression::escape(clientFile))));
    const QString message = callIntoServer(guarded.port(), clientFile);
    TSettings::remove(QLatin1String(TSettings::Key::ServerTokenFile));
    m_screen->netDelivery->Close();
    if (refusal.isEmpty()) {
        QCOMPARE(message, QString());
        QVERIFY(m_screen->cdsItens->Active());
    } else {
        // The message must say both what is wrong and which file it is about.
        QVERIFY2(message.contains(refusal) && message.contains(clientFile), qPrintable(message));
        QVERIFY(!m_screen->cdsItens->Active());
    }
    QCOMPARE(ShowAviDepth(), 0);
}

// An empty tokenFile stands for no token. The setting stays after the call, so callers remove it
// when they are done.
QString DeliveryCallsTest::callIntoServer(int port, const QString& tokenFile)
{
    TSettings::setValue(QLatin1String(TSettings::Key::ServerTokenFile), tokenFile);
    connectTo(port);
    return callInto(m_screen->cdsItens, "getItens", {"0001", "0000000001"});
}

// Only main() comes from this macro, so the member defined after it runs like the others: the
// slots are found through the class's declaration.
QTEST_MAIN(DeliveryCallsTest)
void DeliveryCallsTest::callGivenUpWhileItWaitsEndsCancelled()
{
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0002")), QString());
    const int rows = m_screen->cdsDelivery->RecordCount();
    // The order under the cursor, to show afterwards that the position was kept as well as the
    // rows.
    const QString current = m_screen->cdsDeliveryNRSEQVENDAPV->AsString();
    // Whoever watches the wait gives the call up once it has waited 300 ms, well inside the
    // call's deadline (5 s): a paused server never answers it.
    QList<qint64> asked;
    int over = 0;
    // Called during the wait with the milliseconds passed so far; returning false gives the call
    // up. Both callbacks refer to locals of this test, so no call may use the connection after it
    // returns; cleanup() drops the screen.
    m_screen->netDelivery->WhileWaiting = [&](qint64 waitedMs) {
        asked.append(waitedMs);
        return waitedMs < 300;
    };
    m_screen->netDelivery->WaitOver = [&] { ++over; };
    ::kill(pid_t(m_server.pid()), SIGSTOP);
    bool cancelled = false;
    QString failure;
    try {
        // Called directly and not through callInto(), which gives back only a text and could not
        // tell a cancelled call from a failed one.
        DeliveryService::Call(m_screen->netDelivery, QStringLiteral("getDelivery"),
                              [] { return DeliveryService::unfilteredDeliveryArguments("0001"); }, m_screen->cdsDelivery);
    } catch (const ECancelled&) {
        cancelled = true;
    } catch (const EFrameworkError& e) {
        failure = e.message();
    }
    ::kill(pid_t(m_server.pid()), SIGCONT);
    // The server was set going again before this first check: a failed check returns at once, and
    // a server left paused would stall whatever runs next.
    QVERIFY2(cancelled, qPrintable(failure));
    // Asked repeatedly while it waits, not just once when the time is up.
    QVERIFY(asked.size() >= 2);
    // The last question is the one that was answered with false, so none came after it.
    QVERIFY(asked.last() >= 300);
    // The end of the wait is reported once, for a cancelled call too.
    QCOMPARE(over, 1);
    QCOMPARE(ShowAviDepth(), 0);
    // The data set holds what it held; the connection hung up, and the next call connects again.
    QCOMPARE(m_screen->cdsDelivery->RecordCount(), rows);
    QCOMPARE(m_screen->cdsDeliveryNRSEQVENDAPV->AsString(), current);
    QVERIFY(!m_screen->netDelivery->Connected());
    // Read after the hang-up, so the one connect expected below is the next call's own.
    const int connects = m_screen->netDelivery->ConnectCount();
    QCOMPARE(callInto(m_screen->cdsDelivery, "getDelivery", DeliveryService::unfilteredDeliveryArguments("0001")), QString());
    QCOMPARE(m_screen->netDelivery->ConnectCount(), connects + 1);
    QCOMPARE(over, 2); // asked during the new call too, which went on
}

#include "tst_delivery_calls.moc"
