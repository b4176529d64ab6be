// The HTTP layer's pieces on their own: the routes from a path to its handler, the exchange that
// the HTTP thread and a worker hand between them, the counting of answered calls, the drain a
// stop waits on, the header deadlines and the acceptor, each with real sockets where it has any.

#include "Acceptor.h"
#include "CallRunner.h"
#include "Drain.h"
#include "Exchange.h"
#include "HeaderDeadlines.h"
#include "ListenSocket.h"
#include "Routes.h"

#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

/// A module that answers each call with its id, and marks the method "short" as short.
class EchoModule : public RemoteModule {
public:
    explicit EchoModule(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    QStringList methods() const override { return {QStringLiteral("echo")}; }
    bool isShort(const Wire::Rpc::Request& request) const override { return request.method == QLatin1String("short"); }
    void call(const Wire::Rpc::Request& request, AnswerSink& answer) override
    {
        answer.text() = "{\"jsonrpc\":\"2.0\",\"id\":" + request.idText + ",\"result\":1}";
    }

private:
    QString m_name;
};

/// Joins a thread on every way out of a test.
struct Joined {
    std::thread thread;
    ~Joined()
    {
        if (thread.joinable())
            thread.join();
    }
};

/// A gate a thread waits at until the test opens it.
class Gate {
public:
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_wake.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

/// Both ends of a connected pair of stream sockets, closed at the end.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }
    ~SocketPair()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    /// True once the far end was shut down: a read there finds the end of the stream at once.
    bool shutDown() const
    {
        char byte;
        return ::recv(fds[0], &byte, 1, MSG_DONTWAIT) == 0;
    }
};

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class tst_HttpLayer : public QObject {
    Q_OBJECT

private slots:
    void routesFindTheirHandler_data();
    void routesFindTheirHandler();
    void routesWithoutOperatorPagesServeModulesOnly();

    void exchangeHandedToAWorkerAndBack();
    void exchangeCountsOnlyAnswersToCalls();
    void exchangeStreamedCountsAsItStarts();
    void runnerCountsEachCallOnce_data();
    void runnerCountsEachCallOnce();

    void drainWakesTheStopWhenTheLastLeaves();
    void drainGivesUpAtItsTime();

    void deadlinesCutOnlyTheLateConnections();
    void sweeperCutsOnItsOwn();

    void acceptorHandsOverEachConnection();
};

void tst_HttpLayer::routesFindTheirHandler_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("module");
    const int none = int(Routes::Kind::None), module = int(Routes::Kind::Module);
    QTest::newRow("live") << "/health/live" << int(Routes::Kind::Live) << "";
    QTest::newRow("ready") << "/health/ready" << int(Routes::Kind::Ready) << "";
    QTest::newRow("metrics") << "/metrics" << int(Routes::Kind::Metrics) << "";
    QTest::newRow("module") << "/rdm/Pdx47200.rdmConsDelivery" << module << "Pdx47200.rdmConsDelivery";
    QTest::newRow("other module") << "/rdm/Outro.rdm" << module << "Outro.rdm";
    QTest::newRow("unknown module") << "/rdm/Pdx47200.rdmOutro" << none << "";
    QTest::newRow("module, trailing slash") << "/rdm/Pdx47200.rdmConsDelivery/" << none << "";
    QTest::newRow("module, query") << "/rdm/Pdx47200.rdmConsDelivery?x=1" << none << "";
    QTest::newRow("module without the prefix") << "/Pdx47200.rdmConsDelivery" << none << "";
    QTest::newRow("prefix alone") << "/rdm/" << none << "";
    QTest::newRow("health, trailing slash") << "/health/live/" << none << "";
    QTest::newRow("health under rdm") << "/rdm/health/live" << none << "";
    QTest::newRow("root") << "/" << none << "";
    QTest::newRow("empty") << "" << none << "";
}

void tst_HttpLayer::routesFindTheirHandler()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QFETCH(QString, module);
    EchoModule delivery(QStringLiteral("Pdx47200.rdmConsDelivery"));
    EchoModule other(QStringLiteral("Outro.rdm"));
    Routes routes;
    routes.addModule(delivery.name().toStdString(), &delivery);
    routes.addModule(other.name().toStdString(), &other);
    routes.setOperatorPages(true);
    const std::string text = path.toStdString();
    const Routes::Route route = routes.find(text);
    QCOMPARE(int(route.kind), kind);
    QCOMPARE(route.module ? route.module->name() : QString(), module);
}

void tst_HttpLayer::routesWithoutOperatorPagesServeModulesOnly()
{
    EchoModule delivery(QStringLiteral("Pdx47200.rdmConsDelivery"));
    Routes routes;
    routes.addModule(delivery.name().toStdString(), &delivery);
    for (const char* page : {"/health/live", "/health/ready", "/metrics"})
        QCOMPARE(int(routes.find(page).kind), int(Routes::Kind::None));
    QCOMPARE(routes.find("/rdm/Pdx47200.rdmConsDelivery").module, &delivery);
    QVERIFY(!Routes::isHealth(Routes::Kind::Metrics));
    QVERIFY(Routes::isHealth(Routes::Kind::Ready));
}

void tst_HttpLayer::exchangeHandedToAWorkerAndBack()
{
    BodyLedger ledger(1024);
    std::atomic<unsigned long long> answered{0};
    Exchange exchange(ledger, answered);
    exchange.setCalls(1);
    QCOMPARE(exchange.phase(), Exchange::Phase::Reading);
    exchange.handOver();
    Gate go;
    std::atomic<bool> finished{false};
    Joined worker{std::thread([&] {
        go.pass();
        exchange.finish(200, std::string(100000, 'x')); // fields first, then the phase
        finished = true;
    })};
    // The worker holds it: the HTTP thread, resumed early, finds it working and sends nothing.
    QCOMPARE(exchange.phase(), Exchange::Phase::Working);
    QCOMPARE(answered.load(), 0ULL);
    go.open();
    QTRY_COMPARE(exchange.phase(), Exchange::Phase::Done);
    // Once the phase says done, the answer the worker wrote is whole.
    QCOMPARE(exchange.answer.size(), size_t(100000));
    QCOMPARE(exchange.status, 200u);
    QCOMPARE(answered.load(), 1ULL);
    QTRY_VERIFY(finished.load());
}

void tst_HttpLayer::exchangeCountsOnlyAnswersToCalls()
{
    BodyLedger ledger(1024);
    std::atomic<unsigned long long> answered{0};
    {
        Exchange page(ledger, answered); // a health page or the module check: no call
        page.finish(200, "{\"status\":\"ok\"}");
        QCOMPARE(page.phase(), Exchange::Phase::Done);
    }
    {
        Exchange refused(ledger, answered); // a call refused (busy, stopping): not answered
        refused.setCalls(1);
        refused.finish(503, "{}");
        QCOMPARE(refused.status, 503u);
    }
    {
        Exchange dropped(ledger, answered); // its client hung up before it ran
        dropped.setCalls(1);
        dropped.handOver();
        dropped.drop();
        QCOMPARE(dropped.phase(), Exchange::Phase::Dropped);
    }
    QCOMPARE(answered.load(), 0ULL);
    Exchange batch(ledger, answered);
    batch.setCalls(3);
    batch.finish(200, "[]");
    QCOMPARE(answered.load(), 3ULL);
}

void tst_HttpLayer::exchangeStreamedCountsAsItStarts()
{
    BodyLedger ledger(1024);
    std::atomic<unsigned long long> answered{0};
    Exchange exchange(ledger, answered);
    exchange.setCalls(1);
    exchange.handOver();
    Joined worker{std::thread([&] { exchange.startStreaming(); })};
    QTRY_COMPARE(exchange.phase(), Exchange::Phase::Streaming);
    QCOMPARE(answered.load(), 1ULL);
    exchange.streamTaken();
    QCOMPARE(exchange.phase(), Exchange::Phase::Sent);
}

void tst_HttpLayer::runnerCountsEachCallOnce_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("toRun");
    QTest::addColumn<unsigned>("status");
    QTest::addColumn<unsigned long long>("counted");
    QTest::newRow("one call") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"short","params":[]})") << true << 200u << 1ULL;
    QTest::newRow("malformed") << QByteArray(R"({"jsonrpc":"2.0","id":1,)") << false << 200u << 1ULL;
    QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":1})") << false << 200u << 1ULL;
    QTest::newRow("notification") << QByteArray(R"({"jsonrpc":"2.0","method":"short","params":[]})") << false << 204u << 0ULL;
    QTest::newRow("batch: two calls, one unreadable, one notification")
        << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"short","params":[]},{"jsonrpc":"2.0","id":2},)"
                      R"({"jsonrpc":"2.0","method":"short","params":[]},{"jsonrpc":"2.0","id":3,"method":"echo","params":[]}])")
        << true << 200u << 3ULL;
    QTest::newRow("batch of notifications") << QByteArray(R"([{"jsonrpc":"2.0","method":"short","params":[]}])") << false << 204u << 0ULL;
}

void tst_HttpLayer::runnerCountsEachCallOnce()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, toRun);
    QFETCH(unsigned, status);
    QFETCH(unsigned long long, counted);
    EchoModule module(QStringLiteral("Pdx47200.rdmConsDelivery"));
    const CallRunner runner(CallRunner::Limits{});
    BodyLedger ledger(1024);
    std::atomic<unsigned long long> answered{0};
    Exchange exchange(ledger, answered);
    exchange.module = &module;
    exchange.body = body.toStdString();
    QCOMPARE(runner.read(exchange), toRun);
    if (toRun) {
        QCOMPARE(exchange.phase(), Exchange::Phase::Reading);
        QCOMPARE(answered.load(), 0ULL); // counted as answered, not as read
        QVERIFY(exchange.body.empty()); // the body's memory is given back once it is read
        runner.run(exchange);
    }
    QCOMPARE(exchange.phase(), Exchange::Phase::Done);
    QCOMPARE(exchange.status, status);
    QCOMPARE(answered.load(), counted);
    if (status == 204)
        QVERIFY(exchange.answer.empty());
    else
        QVERIFY(!exchange.answer.empty());
}

void tst_HttpLayer::drainWakesTheStopWhenTheLastLeaves()
{
    Drain drain;
    drain.exchangeBegun();
    drain.exchangeBegun();
    drain.callQueued();
    QCOMPARE(drain.exchanges(), 2);
    Gate go;
    Joined http{std::thread([&] {
        go.pass();
        drain.exchangeEnded();
        drain.queuedCallAnswered();
        drain.exchangeEnded();
    })};
    std::atomic<bool> none{false};
    // The stop waits with a deadline far out: only the last one out can end its wait.
    Joined stop{std::thread([&] {
        const auto far = Drain::Clock::now() + std::chrono::hours(1);
        none = drain.waitForExchanges(far) && drain.waitForQueuedCalls(far);
    })};
    go.open();
    QTRY_VERIFY(none.load());
    QCOMPARE(drain.exchanges(), 0);
    QCOMPARE(drain.queuedCalls(), 0);
}

void tst_HttpLayer::drainGivesUpAtItsTime()
{
    Drain drain;
    QVERIFY(drain.waitForExchanges(Drain::Clock::now())); // nothing in flight: no wait at all
    drain.exchangeBegun();
    drain.callQueued();
    // A deadline already passed: the wait returns at once, and says something is left.
    QVERIFY(!drain.waitForExchanges(Drain::Clock::now()));
    QVERIFY(!drain.waitForQueuedCalls(Drain::Clock::now() - std::chrono::seconds(1)));
    drain.exchangeEnded();
    drain.queuedCallAnswered();
    QVERIFY(drain.waitForExchanges(Drain::Clock::now()));
    drain.waitForQueuedCalls(); // none left: returns
}

void tst_HttpLayer::deadlinesCutOnlyTheLateConnections()
{
    SocketPair late, onTime, waiting;
    HeaderDeadlines deadlines;
    ConnectionDeadline* lateOne = deadlines.opened(late.fds[1], std::chrono::seconds(10), false);
    ConnectionDeadline* onTimeOne = deadlines.opened(onTime.fds[1], std::chrono::seconds(10), true);
    ConnectionDeadline* waitingOne = deadlines.opened(waiting.fds[1], std::chrono::seconds(10), false);
    QVERIFY(lateOne && onTimeOne && waitingOne);
    QVERIFY(onTimeOne->overCap);
    waitingOne->set(ConnectionDeadline::Clock::time_point::max()); // a call running: never cut
    const auto now = HeaderDeadlines::Clock::now();
    lateOne->set(now - std::chrono::milliseconds(1));
    deadlines.sweep(now);
    QVERIFY(late.shutDown());
    QVERIFY(!onTime.shutDown());
    QVERIFY(!waiting.shutDown());
    QCOMPARE(lateOne->get(), ConnectionDeadline::Clock::time_point::max()); // cut once
    // Ten seconds on, the one still awaited is late too; the running call is still not.
    deadlines.sweep(now + std::chrono::seconds(11));
    QVERIFY(onTime.shutDown());
    QVERIFY(!waiting.shutDown());
    deadlines.closed(lateOne);
    deadlines.closed(onTimeOne);
    deadlines.closed(waitingOne);
}

void tst_HttpLayer::sweeperCutsOnItsOwn()
{
    SocketPair pair;
    HeaderDeadlines deadlines;
    ConnectionDeadline* deadline = deadlines.opened(pair.fds[1], std::chrono::seconds(0), false);
    QVERIFY(deadline);
    deadlines.start(std::chrono::milliseconds(20));
    QTRY_VERIFY(pair.shutDown());
    deadlines.stop();
    deadlines.closed(deadline);
}

void tst_HttpLayer::acceptorHandsOverEachConnection()
{
    ListenSocket socket;
    QString error;
    QVERIFY2(socket.open(QStringLiteral("127.0.0.1"), 0, &error), qPrintable(error));
    const int port = socket.port();
    Acceptor acceptor;
    QVERIFY2(acceptor.open(socket.release(), &error), qPrintable(error));
    std::mutex mutex;
    std::vector<int> taken;
    std::vector<sa_family_t> families;
    acceptor.start(
        [&](int fd, const sockaddr* address, socklen_t) {
            const std::lock_guard<std::mutex> lock(mutex);
            taken.push_back(fd);
            families.push_back(address->sa_family);
        },
        nullptr);
    const int first = connectTo(port);
    const int second = connectTo(port);
    QVERIFY(first >= 0 && second >= 0);
    const auto count = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return taken.size();
    };
    QTRY_COMPARE(count(), size_t(2));
    QCOMPARE(families, std::vector<sa_family_t>({AF_INET, AF_INET}));
    // The accepted sockets are non-blocking: a read with nothing sent does not wait.
    char byte;
    QCOMPARE(::recv(taken[0], &byte, 1, 0), ssize_t(-1));
    QCOMPARE(errno, EAGAIN);
    acceptor.stop(); // the thread ends and the listening socket is closed: no one connects now
    const int third = connectTo(port);
    QCOMPARE(third, -1);
    for (int fd : taken)
        ::close(fd);
    ::close(first);
    ::close(second);
}

QTEST_GUILESS_MAIN(tst_HttpLayer)
#include "tst_HttpLayer.moc"
