// Three real appservers behind the shipped proxy configurations (deploy/haproxy.cfg and
// deploy/nginx.conf, run by Debian's haproxy and nginx from a temporary copy with this
// machine's ports): under a steady load through the proxy, one server killed, one stopped and
// started again, one frozen and thawed, and behind HAProxy a rolling restart of all three. Not
// one call fails through the proxy; a frozen server only makes some calls slower.

#include "AppServerProcess.h"
#include "JoinedThreads.h"
#include "RpcTestClient.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int serverCount = 3;
const QStringList items = {"0001", "0000000002"};

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

/// The shipped file with this machine's addresses: the proxy on proxyPort, the three servers
/// on theirs, all on loopback.
QString withPorts(QString text, int proxyPort, const std::array<int, serverCount>& ports)
{
    text.replace(QStringLiteral("bind :8047"), QStringLiteral("bind 127.0.0.1:%1").arg(proxyPort));
    text.replace(QStringLiteral("listen 8047;"), QStringLiteral("listen 127.0.0.1:%1;").arg(proxyPort));
    for (int k = 0; k < serverCount; ++k)
        text.replace(QStringLiteral("10.0.0.1%1:8047").arg(k + 1), QStringLiteral("127.0.0.1:%1").arg(ports[size_t(k)]));
    // A shipped file whose addresses this no longer finds is not run against other machines.
    return text.contains(QStringLiteral("8047")) || text.contains(QStringLiteral("10.0.0.")) ? QString() : text;
}

/// haproxy or nginx, in the foreground, on a temporary copy of the shipped file.
class Proxy {
public:
    ~Proxy() { stop(); }

    /// Where the program is installed; empty when it is not.
    static QString path(const QString& name)
    {
        return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    bool start(const QString& program, int port, const std::array<int, serverCount>& ports, QString* error)
    {
        const QString shipped = qEnvironmentVariable("PROJECT_SOURCE_DIR") + QStringLiteral("/deploy/")
            + (program == QLatin1String("haproxy") ? QStringLiteral("haproxy.cfg") : QStringLiteral("nginx.conf"));
        const QString config = withPorts(readFile(shipped), port, ports);
        if (config.isEmpty()) {
            *error = QStringLiteral("%1: no listening port 8047 and servers 10.0.0.11-13:8047 to rewrite").arg(shipped);
            return false;
        }
        return program == QLatin1String("haproxy") ? startHaproxy(config, error) : startNginx(config, error);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString output() { return QString::fromUtf8(m_process.readAll()); }

private:
    bool startHaproxy(QString config, QString* error)
    {
        // No syslog, no chroot and no user of its own here; the rest is the shipped file.
        static const QRegularExpression systemLines(QStringLiteral("^\\s*(log /dev/log.*|chroot .*|user .*|group .*|log global)\\n"),
                                                    QRegularExpression::MultilineOption);
        config.remove(systemLines);
        const QString path = m_dir.filePath(QStringLiteral("haproxy.cfg"));
        if (!writeFile(path, config)) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        return run(QStringLiteral("haproxy"), {QStringLiteral("-db"), QStringLiteral("-f"), path}, error);
    }

    bool startNginx(const QString& site, QString* error)
    {
        // The shipped file goes into the http block, as /etc/nginx/conf.d/ files do; the
        // rest keeps nginx to this folder.
        const QString sitePath = m_dir.filePath(QStringLiteral("appserver.conf"));
        const QString dir = m_dir.path();
        const passwd* me = ::getpwuid(::geteuid());
        const QString main = QStringLiteral("daemon off;\nworker_processes 2;\npid %1/nginx.pid;\nerror_log stderr warn;\n%2"
                                            "events { worker_connections 1024; }\n"
                                            "http {\n    access_log off;\n    client_body_temp_path %1/body;\n    proxy_temp_path %1/proxy;\n"
                                            "    fastcgi_temp_path %1/fastcgi;\n    uwsgi_temp_path %1/uwsgi;\n    scgi_temp_path %1/scgi;\n"
                                            "    include %3;\n}\n")
                                 .arg(dir, ::geteuid() == 0 && me ? QStringLiteral("user %1;\n").arg(QString::fromLocal8Bit(me->pw_name)) : QString(),
                                      sitePath);
        const QString mainPath = m_dir.filePath(QStringLiteral("nginx.conf"));
        if (!writeFile(sitePath, site) || !writeFile(mainPath, main)) {
            *error = QStringLiteral("cannot write the nginx configuration in %1").arg(dir);
            return false;
        }
        return run(QStringLiteral("nginx"), {QStringLiteral("-p"), dir, QStringLiteral("-c"), mainPath}, error);
    }

    bool run(const QString& name, const QStringList& arguments, QString* error)
    {
        const QString program = path(name);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10000)) {
            *error = QStringLiteral("%1 did not start: %2").arg(name, m_process.errorString());
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
};

/// Clients that call through the proxy without a pause until stopped. A call that does not
/// come back as a good answer (the right rows) is a failure, kept with its reason.
class Load {
public:
    Load(int port, int expectedRows) : m_port(port), m_expectedRows(expectedRows) {}
    ~Load() { stop(); }

    void start(int clients)
    {
        for (int k = 0; k < clients; ++k)
            m_threads.start([this]() { callUntilStopped(); });
    }
    void stop()
    {
        m_stop = true;
        m_threads.join();
    }
    long long succeeded() const { return m_succeeded.load(); }
    /// What the test is doing, named in the failures that happen meanwhile.
    void setPhase(const char* phase) { m_phase = phase; }
    QStringList failures() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_failures;
    }

private:
    void callUntilStopped()
    {
        // The client's keep-alive connection, as a client of the proxy holds it.
        httplib::Client client("127.0.0.1", m_port);
        client.set_keep_alive(true);
        client.set_connection_timeout(10);
        client.set_read_timeout(60);
        const std::string body = Wire::Rpc::requestText(1, QStringLiteral("getItens"), items);
        while (!m_stop) {
            QString failure;
            const httplib::Result res = client.Post(RpcTestClient::modulePath, body, "application/json");
            if (!res) {
                failure = QStringLiteral("no answer: %1").arg(QString::fromStdString(httplib::to_string(res.error())));
            } else if (res->status != 200) {
                failure = QStringLiteral("HTTP %1").arg(res->status);
            } else {
                try {
                    const Wire::Rpc::Response answer = Wire::Rpc::parseResponse(res->body);
                    if (!answer.ok)
                        failure = answer.errorMessage;
                    else if (answer.packet.rowCount() != m_expectedRows)
                        failure = QStringLiteral("%1 rows").arg(answer.packet.rowCount());
                } catch (const std::exception& e) {
                    failure = QString::fromLocal8Bit(e.what());
                }
            }
            if (failure.isEmpty()) {
                ++m_succeeded;
                continue;
            }
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_failures.append(QStringLiteral("%1 (%2)").arg(failure, QLatin1String(m_phase.load())));
        }
    }

    const int m_port;
    const int m_expectedRows;
    std::atomic<bool> m_stop{false};
    std::atomic<const char*> m_phase{"start"};
    std::atomic<long long> m_succeeded{0};
    mutable std::mutex m_mutex;
    QStringList m_failures;
    JoinedThreads m_threads{[this]() { m_stop = true; }};
};

double sample(int port, const QString& series)
{
    RpcTestClient client(port);
    const QStringList lines = QString::fromUtf8(client.get("/metrics").body).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.mid(series.size() + 1).toDouble();
    return -1;
}

/// The calls a server answered since it started (the proxy's, as nothing else calls it).
double answeredBy(const AppServerProcess& server)
{
    return server.isRunning() ? sample(server.port(), QStringLiteral("appserver_http_answered_total")) : -1;
}

} // namespace

class tst_ProxiedServers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readmeShowsTheShippedFiles_data();
    void readmeShowsTheShippedFiles();
    void noCallFailsThroughTheProxy_data();
    void noCallFailsThroughTheProxy();

private:
    bool startServer(int k, int port = 0);
    /// Waits until the server answers calls that the proxy sends it again.
    bool backInService(int k, double answeredBefore = 0);

    QTemporaryDir m_dir;
    QString m_dbUrl;
    int m_expectedRows = 0;
    std::array<AppServerProcess, serverCount> m_servers;
};

void tst_ProxiedServers::initTestCase()
{
    // One demo database that the three servers read, as they would share one PostgreSQL.
    QVERIFY(m_dir.isValid());
    m_dbUrl = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("delivery.sqlite"));
    QString output;
    QVERIFY2(AppServerProcess::createDemo(m_dbUrl, 100, &output) == 0, qPrintable(output));
    QVERIFY(startServer(0));
    const Wire::Rpc::Response reference = RpcTestClient(m_servers[0].port()).call(QStringLiteral("getItens"), items);
    QVERIFY(reference.ok);
    m_expectedRows = reference.packet.rowCount();
    QVERIFY(m_expectedRows > 0);
    m_servers[0].stop();
}

bool tst_ProxiedServers::startServer(int k, int port)
{
    // A short stop delay: the proxies check readiness every second.
    AppServerProcess& server = m_servers[size_t(k)];
    const bool started = server.start(m_dbUrl, 0, false, {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--stop-delay", "2"});
    if (!started)
        qWarning("%s", qPrintable(server.errorString()));
    return started;
}

bool tst_ProxiedServers::backInService(int k, double answeredBefore)
{
    // nginx leaves a failed server out for its fail_timeout (10 s) before it tries it again.
    const AppServerProcess& server = m_servers[size_t(k)];
    if (QTest::qWaitFor([&]() { return answeredBy(server) > answeredBefore + 20; }, 40000))
        return true;
    qWarning("server %d answered no calls from the proxy", k + 1);
    return false;
}

void tst_ProxiedServers::readmeShowsTheShippedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("haproxy") << "haproxy.cfg";
    QTest::newRow("nginx") << "nginx.conf";
}

void tst_ProxiedServers::readmeShowsTheShippedFiles()
{
    // What an operator copies from the README is what this suite runs.
    QFETCH(QString, file);
    const QString root = qEnvironmentVariable("PROJECT_SOURCE_DIR");
    const QString shipped = readFile(root + QStringLiteral("/deploy/") + file);
    QVERIFY(!shipped.isEmpty());
    QString shown;
    for (const QString& line : shipped.split(QLatin1Char('\n')))
        shown += (line.isEmpty() ? QString() : QStringLiteral("    ") + line) + QLatin1Char('\n');
    QVERIFY2(readFile(root + QStringLiteral("/README.md")).contains(shown.trimmed()), qPrintable(file));
}

void tst_ProxiedServers::noCallFailsThroughTheProxy_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("rollingRestart");
    QTest::newRow("haproxy") << "haproxy" << true;
    QTest::newRow("nginx") << "nginx" << false;
}

void tst_ProxiedServers::noCallFailsThroughTheProxy()
{
    QFETCH(QString, program);
    QFETCH(bool, rollingRestart);
    std::array<int, serverCount> ports{};
    for (int k = 0; k < serverCount; ++k) {
        QVERIFY(startServer(k));
        ports[size_t(k)] = m_servers[size_t(k)].port();
    }
    if (Proxy::path(program).isEmpty()) {
        const QString missing = QStringLiteral("%1 is not installed (deps/debian-packages.txt)").arg(program);
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    const int proxyPort = freePort();
    Proxy proxy;
    QString error;
    QVERIFY2(proxy.start(program, proxyPort, ports, &error), qPrintable(error));
    // The proxy is up once it passes a call on.
    QTRY_VERIFY2_WITH_TIMEOUT(RpcTestClient(proxyPort).post(QByteArray::fromStdString(Wire::Rpc::requestText(1, "getItens", items))).status == 200,
                              qPrintable(proxy.output()), 15000);
    Load load(proxyPort, m_expectedRows);
    load.start(4);
    for (int k = 0; k < serverCount; ++k)
        QVERIFY(backInService(k));
    // The calls go on: so many more of them answered, however long they took.
    const auto callsGoOn = [&load](long long more) {
        const long long target = load.succeeded() + more;
        return QTest::qWaitFor([&]() { return load.succeeded() >= target; }, 40000);
    };
    const auto progress = [&load]() {
        const QStringList failures = load.failures();
        return QStringLiteral("the calls stalled: %1 answered, %2 failed (%3)")
            .arg(load.succeeded())
            .arg(failures.size())
            .arg(failures.mid(0, 3).join(QStringLiteral("; ")));
    };
    QVERIFY2(callsGoOn(200), qPrintable(progress()));

    load.setPhase("kill -9");
    // kill -9: the calls it held and the connections it refused go to the others.
    QVERIFY(m_servers[0].signal(SIGKILL));
    QVERIFY(m_servers[0].waitForExit(10000));
    QVERIFY2(callsGoOn(200), qPrintable(progress()));
    QVERIFY(startServer(0, ports[0]));
    QVERIFY(backInService(0));

    load.setPhase("SIGTERM and a start");
    // SIGTERM and a start at once on the same port: not ready first, then the drain.
    QVERIFY(m_servers[1].signal(SIGTERM));
    QVERIFY(m_servers[1].waitForExit(30000));
    QCOMPARE(m_servers[1].exitCode(), 0);
    QVERIFY(startServer(1, ports[1]));
    QVERIFY2(callsGoOn(200), qPrintable(progress()));
    QVERIFY(backInService(1));

    // SIGSTOP: the connection opens and nothing answers; the calls sent there go elsewhere
    // once the proxy's time for an answer is up.
    load.setPhase("SIGSTOP");
    const double beforeFreeze = answeredBy(m_servers[2]);
    QVERIFY(m_servers[2].signal(SIGSTOP));
    QVERIFY2(callsGoOn(500), qPrintable(progress()));
    load.setPhase("SIGCONT");
    QVERIFY(m_servers[2].signal(SIGCONT));
    // Past the few calls that waited in it while it was frozen.
    QVERIFY(backInService(2, beforeFreeze + 30));

    load.setPhase("rolling restart");
    if (rollingRestart) {
        for (int k = 0; k < serverCount; ++k) {
            QVERIFY(m_servers[size_t(k)].signal(SIGTERM));
            QVERIFY(m_servers[size_t(k)].waitForExit(30000));
            QCOMPARE(m_servers[size_t(k)].exitCode(), 0);
            QVERIFY(startServer(k, ports[size_t(k)]));
            QVERIFY(backInService(k));
        }
    }
    load.setPhase("end");
    QVERIFY2(callsGoOn(200), qPrintable(progress()));
    load.stop();
    const QStringList failures = load.failures();
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 calls failed, first: %3\n%4")
                                                .arg(failures.size())
                                                .arg(load.succeeded() + failures.size())
                                                .arg(failures.mid(0, 5).join(QStringLiteral("; ")), proxy.output().right(4000))));
    for (AppServerProcess& server : m_servers)
        server.stop();
}

QTEST_GUILESS_MAIN(tst_ProxiedServers)
#include "tst_ProxiedServers.moc"
