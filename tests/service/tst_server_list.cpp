// The client's list of application servers: how server/host is read, a call that finds the
// first server refusing and the second silent and is answered by the third within its deadline,
// the server that answered last asked first, one retry when a connection fell before its
// answer, a frozen server that gives way after its first-byte bound and is asked last by the
// next screens, and answers whose headers never end.

#include "AppServerProcess.h"
#include "remote/Netconnection.h"
#include "remote/ServerAddress.h"
#include "remote/SlowServers.h"
#include "Settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The address keeps port 0, so the kernel picks a free loopback port; getsockname then reads the
// choice back into the same struct. On any failure the result is -1 and *port is left as it was.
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

// The result of connect is not looked at: with block false the call returns while the connect is
// still under way, and the descriptor comes back either way. The caller closes it.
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
    // The socket listens before the thread starts, so port() is valid and clients can connect as
    // soon as the constructor returns, even if the thread has not reached accept yet.
    explicit ScriptedServer(Script script)
        : m_script(std::move(script))
    {
        m_fd = listeningSocket(16, &m_port);
        m_thread = std::thread([this]() { serve(); });
    }
    // The order matters. m_stop is set first, so that the loop sees it once accept returns; the
    // listening socket is closed only after the join, so the thread never calls accept on a
    // descriptor number that has been given to something else.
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
    // Runs on m_thread and takes one client at a time: the next one waits in the accept queue
    // until the script has returned and its connection is closed.
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            // A failed accept goes back to the loop condition. A client accepted after the stop,
            // such as the destructor's own wake-up connection, is closed without reaching the
            // script.
            if (client < 0 || m_stop) {
                if (client >= 0)
                    ::close(client);
                continue;
            }
            std::string request;
            char buffer[4096];
            ssize_t n = 0;
            // The blank line is looked for in the whole text read so far, so it is found even when
            // split between two reads. A client that closes or fails early ends the loop too.
            while (request.find("\r\n\r\n") == std::string::npos && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, size_t(n));
            // "POST /x HTTP/1.1" gives "POST"; with no space in the text, all of it is taken.
            const std::string method = request.substr(0, request.find(' '));
            // Counted before the script runs, so a call that the script drops without an answer is
            // counted as well.
            if (method == "POST")
                ++m_posts;
            m_script(client, method);
            ::close(client);
        }
    }

    Script m_script;
    int m_fd = -1;
    int m_port = 0;
    // This flag and the counter below are shared between the test's thread and the serving thread,
    // hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_posts{0};
    std::thread m_thread;
};

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the whole test program.
void writeAll(int fd, const std::string& text)
{
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

/// Answers the module check, then drops every call without a byte of answer.
void checkThenCut(int fd, const std::string& method)
{
    // The body is an empty JSON object, the 2 bytes that Content-Length announces. For any other
    // method nothing is written, and serve() closes the connection right after.
    if (method == "GET")
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

// Resident memory of this process as Linux reports it: from a line like "VmRSS:   5120 kB", mid(6)
// drops the label, trimming drops the blanks, and the first word gives 5120. Returns 0 when the
// figure cannot be read.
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
    // Asking for Connection: close lets the loop below read until the server ends the connection,
    // with no need to work out the length of the answer.
    writeAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string page;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        page.append(buffer, size_t(n));
    ::close(fd);
    const std::string series = "appserver_calls_total{method=\"getItens\",outcome=\"ok\"} ";
    const size_t at = page.find(series);
    // The number follows the series name and its blank, and atoi stops at the end of that line. A
    // missing series gives -1, which keeps it apart from a count of 0.
    return at == std::string::npos ? -1 : std::atoi(page.c_str() + at + series.size());
}

/// The connections waiting in the accept queues of a server's listening sockets on loopback:
/// a stopped server takes none, so each connect made to it stays counted here.
int waitingConnects(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray listening = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int waiting = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        // sl local remote state tx_queue:rx_queue; a listening socket's rx_queue is its accept queue.
        if (columns.size() > 4 && columns[1] == listening && columns[3] == "0A")
            waiting += columns[4].split(':').value(1).toInt(nullptr, 16);
    }
    return waiting;
}

/// A server process stopped with SIGSTOP for the scope: it takes connects (the kernel answers
/// them) and answers nothing. Continued on every way out of the scope.
class FrozenProcess {
public:
    explicit FrozenProcess(qint64 pid)
        : m_pid(pid_t(pid))
    {
        m_frozen = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0;
    }
    ~FrozenProcess() { thaw(); }
    bool isFrozen() const { return m_frozen; }
    void thaw()
    {
        if (m_frozen)
            ::kill(m_pid, SIGCONT);
        m_frozen = false;
    }

private:
    pid_t m_pid;
    bool m_frozen = false;
};

/// The client's warnings while it lives (the operator's lines on standard error).
class ClientWarnings {
public:
    ClientWarnings()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(record);
        s_previous = m_previous;
    }
    ~ClientWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList containing(const QString& text) const { return m_lines.filter(text); }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_lines && type == QtWarningMsg)
            s_lines->append(message);
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The socket is closed again at once, so nothing listens on the port and a connect to it is
// refused, as long as no other program takes it meanwhile.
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
    void slowServersAreAskedLastForAWhile_data();
    void slowServersAreAskedLastForAWhile();
    void frozenServerGivesWayAndTheNextScreenSkipsIt();
    void lastServerOfTheListWaitsPastTheFirstByteBound();
    void endlessHeadersAreRefusedInBoundedMemory_data();
    void endlessHeadersAreRefusedInBoundedMemory();

private:
    QString call(TNetConnection& connection);
    QTemporaryDir m_dir;
    // One server process serves all the tests, so its port stays the same from one to the next.
    AppServerProcess m_server;
};

// The settings go to a temporary directory first, so the tests neither read nor change those of
// the user.
void ServerListTest::initTestCase()
{
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    QVERIFY2(m_server.start({}, 40), qPrintable(m_server.errorString()));
}

void ServerListTest::init()
{
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 5000);
    TSettings::setValue(QLatin1String(TSettings::Key::ConnectTimeout), 3000);
    TSettings::remove(QLatin1String(TSettings::Key::FirstByteTimeout));
    SlowServers::process().clear();
}

// An empty text means that a packet came back; anything else gives the server's or the client's
// message. Comparing with QString() therefore shows the reason when a call fails.
QString ServerListTest::call(TNetConnection& connection)
{
    const TRemoteValue value = connection.AppServer().call(QStringLiteral("getItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")});
    return value.kind == TRemoteValue::Kind::Packet ? QString() : value.message;
}

// The expected entries always carry a port: those written without one get the 8047 that
// listIsRead() passes as default.
void ServerListTest::listIsRead_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("servers");
    QTest::newRow("one host") << "loja1" << QStringList{"loja1:8047"};
    QTest::newRow("hosts with and without port") << "127.0.0.7:9001,127.0.0.8" << QStringList{"127.0.0.7:9001", "127.0.0.8:8047"};
    QTest::newRow("blanks and quoted entries") << " \"loja1:1\" , 'loja2' " << QStringList{"loja1:1", "loja2:8047"};
    QTest::newRow("the whole list quoted") << "\"loja1,loja2:2\"" << QStringList{"loja1:8047", "loja2:2"};
    QTest::newRow("IPv6 in brackets") << "[::1]:9000,[fe80::1]" << QStringList{"[::1]:9000", "[fe80::1]:8047"};
    // Every colon belongs to the address here, so a port can only be given with brackets, as in
    // the row above.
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

// The second column is a word the Portuguese message must contain, so each mistake is told apart
// from the others and not merely refused.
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
    // With exceptions off, Open() reports a failure through Connected() and LastError(), which the
    // checks below read.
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
        // The inner block closes the file, and so flushes it, before the settings are read from
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[server]\nhost=127.0.0.7,127.0.0.8:9000\n");
    }
    // The settings path is shared by the whole program. It is put back before the comparison,
    // because a failing QCOMPARE leaves the function at once and the later tests would go on with
    // this file.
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
    // The connection object still has the stopped server as its current one, so this call has to
    // find that out and move on by itself.
    QCOMPARE(call(connection), QString());
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    // Restarted on its old port, the first entry of the list is valid again. Going by list order
    // alone would pick it, so the next checks show that the remembered server wins.
    QVERIFY2(first.start({}, 40, true, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(firstPort)}), qPrintable(first.errorString()));
    QCOMPARE(call(connection), QString());
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    // Also after a reconnect.
    connection.Close();
    connection.Open();
    QCOMPARE(call(connection), QString());
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    // The restarted process counts from zero, so the call answered before the stop is not in this
    // figure: 0 means that neither later call reached it.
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
    // The module check made by Open() is a GET, which the cutting server answers, so it becomes
    // the current server and gets the call first.
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(cutting.port()));
    QCOMPARE(call(connection), QString());
    // Exactly one POST: the dropped call was not tried again on the same server.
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
    // The 1 is the POST from the first half of the test, as the same cutting server is used again;
    // the 2 are this call and its single retry.
    QCOMPARE(cutting.posts() + alsoCutting.posts(), 1 + 2);
}

void ServerListTest::slowServersAreAskedLastForAWhile_data()
{
    QTest::addColumn<int>("first"); // the one that answered last
    QTest::addColumn<QStringList>("failed"); // did not start answering in time, in this order
    QTest::addColumn<QStringList>("answered"); // then answered
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("none failed: from the one that answered last") << 1 << QStringList{} << QStringList{} << 0 << QStringList{"b", "c", "a"};
    QTest::newRow("the first failed: asked last") << 0 << QStringList{"a"} << QStringList{} << 0 << QStringList{"b", "c", "a"};
    QTest::newRow("the one that answered last failed since")
        << 1 << QStringList{"b"} << QStringList{} << 59 << QStringList{"c", "a", "b"};
    QTest::newRow("two failed keep the list's order") << 0 << QStringList{"b", "a"} << QStringList{} << 0 << QStringList{"c", "a", "b"};
    QTest::newRow("after a minute in its place again") << 0 << QStringList{"a"} << QStringList{} << 60 << QStringList{"a", "b", "c"};
    QTest::newRow("an answer puts it back at once") << 0 << QStringList{"a"} << QStringList{"a"} << 0 << QStringList{"a", "b", "c"};
}

void ServerListTest::slowServersAreAskedLastForAWhile()
{
    QFETCH(int, first);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, answered);
    QFETCH(int, secondsLater);
    QFETCH(QStringList, order);
    const auto server = [](const QString& host) { return ServerAddress{host, 8047}; };
    const QList<ServerAddress> list{server("a"), server("b"), server("c")};
    SlowServers servers;
    const SlowServers::Clock::time_point now = SlowServers::Clock::now();
    for (const QString& host : failed)
        QVERIFY(servers.failed(server(host), now));
    for (const QString& host : failed)
        QVERIFY(!servers.failed(server(host), now)); // already asked last: said once
    for (const QString& host : answered)
        servers.answered(server(host));
    QStringList hosts;
    for (const ServerAddress& s : servers.inTurn(list, first, now + std::chrono::seconds(secondsLater)))
        hosts.append(s.host);
    QCOMPARE(hosts, order);
}

void ServerListTest::frozenServerGivesWayAndTheNextScreenSkipsIt()
{
    // Three real servers, the first frozen: it takes the connect and never answers. The bound
    // is wide enough for a live server to answer within it beside a CPU hog.
    const int boundMs = 3000;
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 60000);
    TSettings::setValue(QLatin1String(TSettings::Key::FirstByteTimeout), boundMs);
    AppServerProcess frozen;
    AppServerProcess live;
    QVERIFY2(frozen.start({}, 40), qPrintable(frozen.errorString()));
    QVERIFY2(live.start({}, 40), qPrintable(live.errorString()));
    const QString list = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2,127.0.0.1:%3").arg(frozen.port()).arg(live.port()).arg(m_server.port());
    const QString liveServer = QStringLiteral("127.0.0.1:%1").arg(live.port());
    const int waitingBefore = waitingConnects(frozen.port());
    QCOMPARE(waitingBefore, 0);
    FrozenProcess freeze(frozen.pid());
    QVERIFY(freeze.isFrozen());
    ClientWarnings warnings;
    const QString gaveUp = QStringLiteral("não começou a responder");

    // The first screen asks the frozen server, gives up after the bound and is answered by the next.
    QElapsedTimer clock;
    clock.start();
    TNetConnection screen;
    screen.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    screen.SetHost(list);
    screen.ThrowException = false;
    screen.Open();
    QVERIFY2(screen.Connected(), qPrintable(screen.LastError()));
    QCOMPARE(call(screen), QString());
    const qint64 took = clock.elapsed();
    QCOMPARE(screen.CurrentServer(), liveServer);
    QCOMPARE(waitingConnects(frozen.port()), 1); // it was asked: its connect waits, never taken
    QCOMPARE(warnings.containing(gaveUp).size(), 1);
    QVERIFY2(warnings.containing(gaveUp).constFirst().contains(QStringLiteral("127.0.0.1:%1").arg(frozen.port())),
             qPrintable(warnings.containing(gaveUp).constFirst()));
    // Within the bound plus a wide margin, far from the call's deadline of a minute.
    QVERIFY2(took >= boundMs && took < boundMs + 20000, qPrintable(QString::number(took)));

    // The next screen of the process goes straight to a live server: no new connect reaches the
    // frozen one, and nothing is waited for again.
    TNetConnection next;
    next.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    next.SetHost(list);
    next.ThrowException = false;
    next.Open();
    QVERIFY2(next.Connected(), qPrintable(next.LastError()));
    QCOMPARE(call(next), QString());
    QCOMPARE(next.CurrentServer(), liveServer);
    QCOMPARE(waitingConnects(frozen.port()), 1);
    QCOMPARE(warnings.containing(gaveUp).size(), 1);

    // Thawed, the servers' own counts agree: both calls from the live one, none from the frozen.
    freeze.thaw();
    QCOMPARE(answeredCalls(live.port()), 2);
    QCOMPARE(answeredCalls(frozen.port()), 0);
}

void ServerListTest::lastServerOfTheListWaitsPastTheFirstByteBound()
{
    // With no server left to take the call, a slow start is waited for, to the call's deadline.
    const int boundMs = 200;
    TSettings::setValue(QLatin1String(TSettings::Key::FirstByteTimeout), boundMs);
    const int refusing = freePort();
    ScriptedServer late([boundMs](int fd, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * boundMs)); // past the bound, surely
        writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    });
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(refusing).arg(late.port()));
    connection.ThrowException = false;
    connection.Open();
    QVERIFY2(connection.Connected(), qPrintable(connection.LastError()));
    QCOMPARE(connection.CurrentServer(), QStringLiteral("127.0.0.1:%1").arg(late.port()));
}

// Each row gives what is sent once and what is then sent over and over, so that the status line,
// one header line and the number of header lines are each left without an end.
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
        // With a 64 KiB piece the full GiB takes 16384 sends. A client that gives up and closes
        // makes send fail, which ends the script early.
        for (size_t sent = 0; sent < (size_t(1) << 30); sent += repeated.size())
            if (::send(fd, repeated.data(), repeated.size(), MSG_NOSIGNAL) < 0)
                return;
    });
    // Measured once the server and its texts exist, so the growth checked below comes from the
    // connection attempt.
    const qint64 before = residentKiB();
    TNetConnection connection;
    connection.ServerName = QStringLiteral("Pdx47200.rdmConsDelivery");
    connection.SetHost(QStringLiteral("127.0.0.1:%1").arg(endless.port()));
    connection.ThrowException = false;
    connection.Open();
    QVERIFY(!connection.Connected());
    QVERIFY2(connection.LastError().contains(QStringLiteral("cabeçalhos")), qPrintable(connection.LastError()));
    // The limit is 32 MiB, against the 1 GiB on offer: a client that stored the headers as long as
    // they came would go far beyond it. The scripted server shares this process but sends the same
    // text again each time, so it adds little.
    QVERIFY2(residentKiB() - before < 32 * 1024, qPrintable(QString::number(residentKiB() - before)));
}

QTEST_MAIN(ServerListTest)
#include "tst_server_list.moc"
