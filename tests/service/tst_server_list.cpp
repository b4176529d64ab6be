// The client's list of application servers: how server/host is read, a call that finds the
// first server refusing and the second silent and is answered by the third within its deadline,
// the server that answered last asked first, one retry when a connection fell before its
// answer, and answers whose headers never end.

#include "AppServerProcess.h"
#include "remote/Netconnection.h"
#include "remote/ServerAddress.h"
#include "Settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int listeningSocket(int backlog, int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return -1;
    *port = ntohs(address.sin_port);
    return fd;
}

int connectTo(int port, bool block)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (block ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

/// A machine that does not answer connects: a listening socket whose accept queue is full and
/// never taken from, so the kernel drops every further connect's first packet.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = listeningSocket(0, &m_port);
        for (int k = 0; k < 4; ++k)
            m_fillers.push_back(connectTo(m_port, false));
        // The fillers' handshakes end on their own time: silent once the kernel says the
        // queue is full (for a listening socket, Linux gives the queue's length and bound).
        m_silent = QTest::qWaitFor([this] {
            tcp_info info{};
            socklen_t size = sizeof info;
            return ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_unacked > info.tcpi_sacked;
        });
    }
    /// False when the queue did not fill: connects would be answered.
    bool isSilent() const { return m_silent; }
    ~SilentServer()
    {
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
    bool m_silent = false;
};

/// A server whose every answer is written by the test on the bare socket: it reads a request
/// (headers and a Content-Length body), tells the script the request's method, and the script
/// writes what it likes; the connection closes after it.
class ScriptedServer {
public:
    using Script = std::function<void(int fd, const std::string& method)>;
    explicit ScriptedServer(Script script)
        : m_script(std::move(script))
    {
        m_fd = listeningSocket(16, &m_port);
        m_thread = std::thread([this]() { serve(); });
    }
    ~ScriptedServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(connectTo(m_port, true)); // wakes the accept
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    int posts() const { return m_posts; }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0 || m_stop) {
                if (client >= 0)
                    ::close(client);
                continue;
            }
            std::string request;
            char buffer[4096];
            ssize_t n = 0;
            while (request.find("\r\n\r\n") == std::string::npos && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, size_t(n));
            const std::string method = request.substr(0, request.find(' '));
            if (method == "POST")
                ++m_posts;
            m_script(client, method);
            ::close(client);
        }
    }

    Script m_script;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_posts{0};
    std::thread m_thread;
};

void writeAll(int fd, const std::string& text)
{
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

/// Answers the module check, then drops every call without a byte of answer.
void checkThenCut(int fd, const std::string& method)
{
    if (method == "GET")
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

/// The getItens calls a server answered, from its metrics.
int answeredCalls(int port)
{
    const int fd = connectTo(port, true);
    writeAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string page;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        page.append(buffer, size_t(n));
    ::close(fd);
    const std::string series = "appserver_calls_total{method=\"getItens\",outcome=\"ok\"} ";
    const size_t at = page.find(series);
    return at == std::string::npos ? -1 : std::atoi(page.c_str() + at + series.size());
}

int freePort()
{
    int port = 0;
    const int fd = listeningSocket(1, &port);
    ::close(fd);
    return port;
}

} // namespace

class ServerListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void listIsRead_data();
    void listIsRead();
    void listMistakesAreRefused_data();
    void listMistakesAreRefused();
    void unquotedListInTheSettingsStaysAList();
    void thirdServerAnswersWhenTheFirstRefusesAndTheSecondIsSilent();
    void serverThatAnsweredLastIsAskedFirst();
    void callCutBeforeItsAnswerGoesOnceToTheNextServer();
    void endlessHeadersAreRefusedInBoundedMemory_data();
    void endlessHeadersAreRefusedInBoundedMemory();

private:
    QString call(TNetConnection& connection);
    QTemporaryDir m_dir;
    AppServerProcess m_server;
};

void ServerListTest::initTestCase()
{
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    QVERIFY2(m_server.start({}, 40), qPrintable(m_server.errorString()));
}

void ServerListTest::init()
{
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    TSettings::setValue(QLatin1String(TSettings::Key::ConnectTimeout), 3000);
}

QString ServerListTest::call(TNetConnection& connection)
{
    const TRemoteValue value = connection.AppServer().call(QStringLiteral("getItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")});
    return value.kind == TRemoteValue::Kind::Packet ? QString() : value.message;
}

void ServerListTest::listIsRead_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("servers");
    QTest::newRow("one host") << "loja1" << QStringList{"loja1:8047"};
    QTest::newRow("hosts with and without port") << "127.0.0.7:9001,127.0.0.8" << QStringList{"127.0.0.7:9001", "127.0.0.8:8047"};
    QTest::newRow("blanks and quoted entries") << " \"loja1:1\" , 'loja2' " << QStringList{"loja1:1", "loja2:8047"};
    QTest::newRow("the whole list quoted") << "\"loja1,loja2:2\"" << QStringList{"loja1:8047", "loja2:2"};
    QTest::newRow("IPv6 in brackets") << "[::1]:9000,[fe80::1]" << QStringList{"[::1]:9000", "[fe80::1]:8047"};
    QTest::newRow("bare IPv6 takes the default port") << "::1" << QStringList{"[::1]:8047"};
}

void ServerListTest::listIsRead()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, servers);
    QString error;
    const std::optional<QList<ServerAddress>> list = ServerAddress::parseList(setting, 8047, &error);
    QVERIFY2(list, qPrintable(error));
    QStringList shown;
    for (const ServerAddress& server : *list)
        shown.append(server.shown());
    QCOMPARE(shown, servers);
}

void ServerListTest::listMistakesAreRefused_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("empty entry") << "loja1,,loja2" << "vazia";
    QTest::newRow("port out of range") << "loja1:99999" << "porta";
    QTest::newRow("port not a number") << "loja1:http" << "porta";
    QTest::newRow("unclosed bracket") << "[::1:8047" << "colchetes";
    QTest::newRow("no host") << ":8047" << "máquina";
}

void ServerListTest::listMistakesAreRefused()
{
    QFETCH(QString, setting);
    QFETCH(QString, mentions);
    QString error;
    QVERIFY(!ServerAddress::parseList(setting, 8047, &error));
    QVERIFY2(error.contains(mentions), qPrintable(error));
    // The connection says the same, and connects nowhere.
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(setting);
    connection.SetPort(8047);
    connection.ThrowException = false;
    connection.Open();
    QVERIFY(!connection.Connected());
    QCOMPARE(connection.LastError(), error);
}

void ServerListTest::unquotedListInTheSettingsStaysAList()
{
    // QSettings reads an unquoted comma list as a list of texts; the host must not become empty
    // (which would quietly mean this machine).
    const QString path = m_dir.filePath(QStringLiteral("lista.ini"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[server]\nhost=127.0.0.7,127.0.0.8:9000\n");
    }
    const QString before = TSettings::filePath();
    TSettings::setFilePath(path);
    const QString host = TSettings::serverHost();
    TSettings::setFilePath(before);
    QCOMPARE(host, QStringLiteral("127.0.0.7,127.0.0.8:9000"));
}

void ServerListTest::thirdServerAnswersWhenTheFirstRefusesAndTheSecondIsSilent()
{
    // The connect time-out alone is longer than the whole deadline: without its share of the
    // time left, the silent server would take all of it.
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 3000);
    TSettings::setValue(QLatin1String(TSettings::Key::ConnectTimeout), 10000);
    SilentServer silent;
    QVERIFY(silent.isSilent());
    const int refusing = freePort();
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2,127.0.0.1:%3").arg(refusing).arg(silent.port()).arg(m_server.port()));
    connection.SetPort(1);
    connection.ThrowException = false;
    connection.Open();
    QVERIFY2(connection.Connected(), qPrintable(connection.LastError()));
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    QCOMPARE(call(connection), QString());

    // With no server answering, the message names each one and why.
    TNetConnection none;
    none.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    none.SetHost(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(refusing).arg(silent.port()));
    none.ThrowException = false;
    none.Open();
    QVERIFY(!none.Connected());
    QVERIFY2(none.LastError().contains(QStringLiteral("nenhum dos servidores")) && none.LastError().contains(QStringLiteral("recusada"))
                 && none.LastError().contains(QStringLiteral("tempo de conexão esgotado")),
             qPrintable(none.LastError()));
}

void ServerListTest::serverThatAnsweredLastIsAskedFirst()
{
    AppServerProcess first;
    QVERIFY2(first.start({}, 40), qPrintable(first.errorString()));
    const int firstPort = first.port();
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(firstPort).arg(m_server.port()));
    connection.ThrowException = false;
    connection.Open();
    QCOMPARE(call(connection), QString());
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(firstPort));
    // The first goes away: the call goes to the second, which is then remembered.
    first.stop();
    QCOMPARE(call(connection), QString());
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    QVERIFY2(first.start({}, 40, true, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(firstPort)}), qPrintable(first.errorString()));
    QCOMPARE(call(connection), QString());
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    // Also after a reconnect.
    connection.Close();
    connection.Open();
    QCOMPARE(call(connection), QString());
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    QCOMPARE(answeredCalls(first.port()), 0);
}

void ServerListTest::callCutBeforeItsAnswerGoesOnceToTheNextServer()
{
    ScriptedServer cutting(checkThenCut);
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(cutting.port()).arg(m_server.port()));
    connection.ThrowException = false;
    connection.Open();
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(cutting.port()));
    QCOMPARE(call(connection), QString());
    QCOMPARE(cutting.posts(), 1);
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));

    // Two servers that both drop the call: one retry, then the failure.
    ScriptedServer alsoCutting(checkThenCut);
    TNetConnection twice;
    twice.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    twice.SetHost(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(cutting.port()).arg(alsoCutting.port()));
    twice.ThrowException = false;
    twice.Open();
    const QString message = call(twice);
    QVERIFY2(message.contains(QStringLiteral("não respondeu")), qPrintable(message));
    QCOMPARE(cutting.posts() + alsoCutting.posts(), 1 + 2);
}

void ServerListTest::endlessHeadersAreRefusedInBoundedMemory_data()
{
    QTest::addColumn<std::string>("start");
    QTest::addColumn<std::string>("repeated");
    QTest::newRow("one endless header line") << std::string("HTTP/1.1 200 OK\r\nX-Sem-Fim: ") << std::string(64 * 1024, 'a');
    QTest::newRow("endless status line") << std::string("HTTP/1.1 200 ") << std::string(64 * 1024, 'O');
    QTest::newRow("header lines without end") << std::string("HTTP/1.1 200 OK\r\n") << std::string(2000, 'X').replace(0, 0, "X-Mais: ") + "\r\n";
}

void ServerListTest::endlessHeadersAreRefusedInBoundedMemory()
{
    QFETCH(std::string, start);
    QFETCH(std::string, repeated);
    // Up to 1 GiB of headers, for as long as the client reads them.
    ScriptedServer endless([start, repeated](int fd, const std::string&) {
        writeAll(fd, start);
        for (size_t sent = 0; sent < (size_t(1) << 30); sent += repeated.size())
            if (::send(fd, repeated.data(), repeated.size(), MSG_NOSIGNAL) < 0)
                return;
    });
    const qint64 before = residentKiB();
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1:%1").arg(endless.port()));
    connection.ThrowException = false;
    connection.Open();
    QVERIFY(!connection.Connected());
    QVERIFY2(connection.LastError().contains(QStringLiteral("cabeçalhos")), qPrintable(connection.LastError()));
    QVERIFY2(residentKiB() - before < 32 * 1024, qPrintable(QString::number(residentKiB() - before)));
}

QTEST_MAIN(ServerListTest)
#include "tst_server_list.moc"
