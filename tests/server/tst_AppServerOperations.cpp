// What an operator and a load balancer get from a running appserver: the health pages, the
// metrics, the version, the config file, the IPv6 loopback, the log lines and the access log.

#include "AppServerProcess.h"
#include "RawConnection.h"
#include "RpcTestClient.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <cstring>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Fetches the page over a connection of its own. Any status but 200 comes back as an empty string,
// in which sample() finds no series, so a refused page cannot pass for one whose counters are 0.
QString metricsOf(int port)
{
    RpcTestClient client(port);
    const RpcTestClient::Reply reply = client.get("/metrics");
    return reply.status == 200 ? QString::fromUtf8(reply.body) : QString();
}

/// The value of one sample line of the metrics ("name{labels} value"), -1 when absent.
double sample(const QString& metrics, const QString& series)
{
    // The series is compared as text, labels and their order included, and the space added to it
    // makes the whole name match: "appserver_db_pool_size" would not take a line of a longer name
    // that starts the same way. For a line "x_total 3", the text after the series and its space is
    // "3", so the result is 3.0.
    const QStringList lines = metrics.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.mid(series.size() + 1).toDouble();
    // No count or size is negative, so -1 tells a missing series from one that stands at 0. The
    // checks against 0.0 and the one against -1.0 below rest on that difference.
    return -1;
}

// Replaces whatever the file held. The file is closed when the helper returns, so a server started
// next reads the text in full. A failed open marks the test as failed but leaves only this helper,
// not its caller.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that is not there yet gives an empty list, so callers can poll for a log the server has
// still to create. Empty parts are dropped because the newline that ends the last line would
// otherwise count as one more line.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/// A file system of its own, a few hundred kilobytes of RAM, mounted for one test (needs root);
/// unmounted however the test ends.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& path) : m_path(QFile::encodeName(path))
    {
        // Fails without the right to mount; the test then asks mounted() and skips. The size is
        // small so that a few dozen blocks are enough to fill it.
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
    }
    ~SmallFileSystem()
    {
        // Only what was mounted here is unmounted. MNT_DETACH takes the mount out of the tree at
        // once, even while a process still has a file open on it, where a plain unmount would fail
        // as busy.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// The cast makes the result an int whatever type count() returns, because QCOMPARE wants the same
// type on both sides and the callers compare with a plain 1.
int occurrences(const QString& text, const QString& part)
{
    return int(text.count(part));
}

} // namespace

// One server, started in initTestCase, answers the health page rows and lends its database to the
// full disk test. Tests that count calls, pass options or send signals start a server of their
// own, so their numbers start from zero and no test depends on the order of the others. m_dir is
// shared too, and each test uses its own file names in it.
class tst_AppServerOperations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void healthPagesAnswerGetAndHead_data();
    void healthPagesAnswerGetAndHead();
    void metricsCountCallsByMethodAndOutcome();
    void metricsPassPromtool();
    void metricsNeedTheTokenAndHealthDoesNot();
    void versionIsPrinted();
    void configFileSetsOptionsAndTheCommandLineWins();
    void configFileMistakesExitWithTwo_data();
    void configFileMistakesExitWithTwo();
    void listensOnTheIPv6Loopback();
    void logLinesCarryTimeAndLevel();
    void accessLogIsReopenedOnHangup();
    void accessLogNamesTheCallAndItsRequestId_data();
    void accessLogNamesTheCallAndItsRequestId();
    void fullDiskLosesLinesWithAWord_data();
    void fullDiskLosesLinesWithAWord();
    void readinessIsToldToTheServiceManager();

private:
    AppServerProcess m_server;
    QTemporaryDir m_dir;
};

// Runs before the tests; when it fails, QTest runs none of them, so they can take m_server as
// started.
void tst_AppServerOperations::initTestCase()
{
    QVERIFY2(m_server.start({}, 40), qPrintable(m_server.errorString()));
}

// Each row is a whole request, down to the blank line that ends its head. The POST row says
// Content-Length: 0, so the server has no body to wait for and the 405 can only be about the
// method.
void tst_AppServerOperations::healthPagesAnswerGetAndHead_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("live GET") << QByteArray("GET /health/live HTTP/1.1\r\nHost: x\r\n\r\n") << 200;
    QTest::newRow("live HEAD") << QByteArray("HEAD /health/live HTTP/1.1\r\nHost: x\r\n\r\n") << 200;
    QTest::newRow("ready GET") << QByteArray("GET /health/ready HTTP/1.1\r\nHost: x\r\n\r\n") << 200;
    QTest::newRow("ready HEAD") << QByteArray("HEAD /health/ready HTTP/1.1\r\nHost: x\r\n\r\n") << 200;
    QTest::newRow("metrics HEAD") << QByteArray("HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << 200;
    QTest::newRow("live POST") << QByteArray("POST /health/live HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n") << 405;
}

// The request goes out as raw bytes on a new connection for each row, and only the status is
// compared.
void tst_AppServerOperations::healthPagesAnswerGetAndHead()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    RawConnection connection(m_server.port());
    QVERIFY(connection.send(request));
    QCOMPARE(connection.status(10000), status);
}

// Sends a known set of calls to a fresh server, then reads the metrics once and checks the numbers
// against that set. A server shared with other tests would have their calls in the same counters.
void tst_AppServerOperations::metricsCountCallsByMethodAndOutcome()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 40), qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    for (int k = 0; k < 3; ++k)
        QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
    // The first argument has five characters where the accepted calls have four, so it is refused
    // as an invalid parameter. It still counts as a getItens call, under the outcome -32602.
    QCOMPARE(client.call("getItens", {"00001", "0000000001"}).errorCode, -32602);
    // A method the server does not know. It is counted under the label "outro" rather than its own
    // name, so clients cannot add series by inventing names.
    QCOMPARE(client.call("getTudo", {}).errorCode, -32601);
    QVERIFY(client.call("getDelivery", {"0001", "PFC", "", "T", "", "T"}).ok);
    // A body beyond the bound is refused and counted.
    RpcTestClient big(server.port());
    // 1536 * 1024 is 1572864 bytes of spaces. The refusal is by size, with an HTTP status, and
    // shows in appserver_http_bodies_refused_total below.
    QCOMPARE(big.post(QByteArray(1536 * 1024, ' ')).status, 413);
    // A body that is no JSON never reaches the module, and is counted all the same.
    QVERIFY(client.post("{\"jsonrpc\":\"2.0\",").body.contains("-32700"));

    // One reading for all the checks that follow, so they describe the same moment.
    const QString metrics = metricsOf(server.port());
    QVERIFY2(!metrics.isEmpty(), "the page answers");
    QCOMPARE(sample(metrics, R"(appserver_calls_total{method="getItens",outcome="ok"})"), 3.0);
    QCOMPARE(sample(metrics, R"(appserver_calls_total{method="getItens",outcome="-32602"})"), 1.0);
    QCOMPARE(sample(metrics, R"(appserver_calls_total{method="outro",outcome="-32601"})"), 1.0);
    QCOMPARE(sample(metrics, R"(appserver_calls_total{method="getDelivery",outcome="ok"})"), 1.0);
    // The latency is a histogram per method.
    QCOMPARE(sample(metrics, R"(appserver_call_duration_seconds_count{method="getItens"})"), 4.0);
    // Buckets are cumulative, so the +Inf one has to equal the count: three accepted calls and one
    // refused make 4.
    QCOMPARE(sample(metrics, R"(appserver_call_duration_seconds_bucket{method="getItens",le="+Inf"})"), 4.0);
    QCOMPARE(sample(metrics, R"(appserver_call_duration_seconds_count{method="getDelivery"})"), 1.0);
    // Only getTudo is in here. The body that was no JSON names no method, and shows as a
    // parse_error instead.
    QCOMPARE(sample(metrics, R"(appserver_call_duration_seconds_count{method="outro"})"), 1.0);
    QCOMPARE(sample(metrics, "appserver_http_bodies_refused_total"), 1.0);
    // Errors by kind, each its own series, those that never happened at 0.
    QCOMPARE(sample(metrics, R"(appserver_call_errors_total{kind="invalid_params"})"), 1.0);
    QCOMPARE(sample(metrics, R"(appserver_call_errors_total{kind="method_not_found"})"), 1.0);
    QCOMPARE(sample(metrics, R"(appserver_call_errors_total{kind="parse_error"})"), 1.0);
    // 0.0 and not -1: the series has to be on the page before its first error, so that a first
    // increase can be seen.
    QCOMPARE(sample(metrics, R"(appserver_call_errors_total{kind="database_down"})"), 0.0);
    QCOMPARE(sample(metrics, R"(appserver_call_errors_total{kind="pool_full"})"), 0.0);
    // The build and the process, under the names every exporter uses.
    QVERIFY2(QRegularExpression(QStringLiteral("\nappserver_build_info\\{version=\"\\d+\\.\\d+[^\"]*\"\\} 1\n")).match(metrics).hasMatch(),
             qPrintable(metrics));
    QVERIFY(sample(metrics, "process_cpu_seconds_total") > 0);
    QVERIFY(sample(metrics, "process_resident_memory_bytes") > 1e6);
    // Standard input, output and error alone make three.
    QVERIFY(sample(metrics, "process_open_fds") >= 3);
    const double started = sample(metrics, "process_start_time_seconds");
    // An hour of tolerance is plenty for a server started moments ago, yet a missing series (-1)
    // or a time in milliseconds falls far outside it.
    QVERIFY2(std::abs(started - double(QDateTime::currentSecsSinceEpoch())) < 3600, qPrintable(QString::number(started, 'f')));
    QCOMPARE(sample(metrics, R"(appserver_http_calls_queued{queue="workers"})"), 0.0);
    // The connection that fetches the page is itself open while the page is made, so there is at
    // least one.
    QVERIFY(sample(metrics, "appserver_http_connections_open") >= 1.0);
    QVERIFY2(metrics.contains(QLatin1String("# TYPE appserver_call_duration_seconds histogram")), qPrintable(metrics));
    // SQLite has no pool: a connection per thread, so no pool lines.
    QCOMPARE(sample(metrics, "appserver_db_pool_size"), -1.0);
    // A call counts until its answer is out, a moment after its client may have read it. The
    // page leaves itself out, and on one kept-alive connection its last reading is done before
    // the next begins.
    RpcTestClient probe(server.port());
    QTRY_COMPARE(sample(QString::fromUtf8(probe.get("/metrics").body), "appserver_http_calls_in_flight"), 0.0);
}

// Has Prometheus's own checker read the page, which catches mistakes of format and naming that a
// comparison of single samples would miss.
void tst_AppServerOperations::metricsPassPromtool()
{
    // An exchange of every kind first, so that every family has its samples.
    AppServerProcess server;
    QVERIFY2(server.start({}, 40), qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
    QCOMPARE(client.call("getTudo", {}).errorCode, -32601);
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty()) {
        // On a developer's machine a missing tool skips the test. In CI it fails, otherwise the
        // check could drop out of every run without anyone noticing.
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("promtool (Debian's prometheus) is not installed");
        QSKIP("promtool (Debian's prometheus) is not installed");
    }
    QProcess check;
    // Remarks on standard error end up in the same text as the output, so the last check sees
    // both.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(check.waitForStarted());
    check.write(metricsOf(server.port()).toUtf8());
    // promtool reads its standard input to the end. Without the close it would go on waiting, and
    // the test would fail at the 60 seconds below.
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(check.readAll());
    QCOMPARE(check.exitCode(), 0);
    QVERIFY2(said.trimmed().isEmpty(), qPrintable(said)); // no lint remark either
}

void tst_AppServerOperations::metricsNeedTheTokenAndHealthDoesNot()
{
    const QString tokenFile = m_dir.filePath(QStringLiteral("token"));
    writeFile(tokenFile, "token-de-operacao-0123456789\n");
    // Readable and writable by its owner only, as a file that holds a secret should be.
    QVERIFY(QFile::setPermissions(tokenFile, QFile::ReadOwner | QFile::WriteOwner));
    AppServerProcess guarded;
    QVERIFY2(guarded.start({}, 40, true, {QStringLiteral("--token-file"), tokenFile}), qPrintable(guarded.errorString()));
    RpcTestClient client(guarded.port());
    // The client sends no token, so this is the refusal. The servers started without --token-file
    // give the same page with status 200.
    QCOMPARE(client.get("/metrics").status, 401);
    // A load balancer's check carries no token.
    QCOMPARE(client.get("/health/live").status, 200);
    QCOMPARE(client.get("/health/ready").status, 200);
}

void tst_AppServerOperations::versionIsPrinted()
{
    QString output;
    QCOMPARE(AppServerProcess::run({QStringLiteral("--version")}, &output, 30000), 0);
    // The pattern is tied to the start of the output, so nothing may be printed before the name
    // and the version.
    QVERIFY2(QRegularExpression(QStringLiteral("^appserver \\d+\\.\\d+")).match(output).hasMatch(), qPrintable(output));
}

void tst_AppServerOperations::configFileSetsOptionsAndTheCommandLineWins()
{
    // The file names a database that does not exist and 12 demo orders; the command line names
    // the real database, and wins, while the orders come from the file.
    const QString config = m_dir.filePath(QStringLiteral("appserver.ini"));
    writeFile(config, "db=sqlite:/nao/existe.sqlite\ndemo-orders=12\ncreate-demo=true\nheader-timeout=5\n");
    // Declared before the server and so destroyed after it: the directory that holds the database
    // outlives the server object.
    QTemporaryDir dir;
    AppServerProcess server;
    QVERIFY2(server.start(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("d.sqlite")), 0, false, {QStringLiteral("--config"), config}),
             qPrintable(server.errorString()));
    // The count in the log shows that demo-orders was taken from the file. The call below then
    // shows that the database in use is the one from the command line, since the path in the file
    // leads nowhere.
    QVERIFY2(server.standardError().contains(QStringLiteral("12 pedidos")), qPrintable(server.standardError()));
    RpcTestClient client(server.port());
    QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
}

// Each row is the content of a file with one mistake and a word the message must contain, so that
// the operator can find the mistake. Empty content means that no file is written at all. In the
// last row the value is everything after the first "=", and the message has to point to the URL
// form.
void tst_AppServerOperations::configFileMistakesExitWithTwo_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown key") << QByteArray("db=sqlite:x.db\nporta=1\n") << "porta";
    QTest::newRow("flag neither true nor false") << QByteArray("db=sqlite:x.db\ncreate-demo=talvez\n") << "create-demo";
    QTest::newRow("number out of range") << QByteArray("db=sqlite:x.db\nworkers=0\n") << "--workers";
    QTest::newRow("missing file") << QByteArray() << "--config";
    QTest::newRow("database in the keyword form") << QByteArray("db=host=127.0.0.1 password=segredo\n") << "postgresql://usuario@";
}

void tst_AppServerOperations::configFileMistakesExitWithTwo()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, mentions);
    const QString config = m_dir.filePath(QStringLiteral("erro.ini"));
    // The rows share one file name. Without this, the row for the missing file would find the file
    // of the row before it.
    QFile::remove(config);
    if (!content.isEmpty())
        writeFile(config, content);
    QString output;
    // Exit code 2 is for mistakes in the options. A database that cannot be reached ends with 1,
    // as logLinesCarryTimeAndLevel checks.
    QCOMPARE(AppServerProcess::run({QStringLiteral("--config"), config}, &output, 30000), 2);
    QVERIFY2(output.contains(mentions), qPrintable(output));
    // Checked for every row, though only the keyword form has a password in it: the message must
    // explain the value without quoting it.
    QVERIFY2(!output.contains(QLatin1String("segredo")), "a password is never echoed");
}

void tst_AppServerOperations::listensOnTheIPv6Loopback()
{
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The port is still 0 from the initialization, so the system picks a free one and the bind can
    // fail only for want of the address, not because a port is taken.
    const bool ipv6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!ipv6)
        QSKIP("this machine has no IPv6 loopback");
    AppServerProcess server;
    QVERIFY2(server.start({}, 40, true, {QStringLiteral("--listen"), QStringLiteral("[::1]:0")}), qPrintable(server.errorString()));
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    // The address of the probe is used again, now with the port the server got; the kernel expects
    // it in network byte order.
    address.sin6_port = htons(quint16(server.port()));
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With Connection: close the server ends the stream after its answer. The MSG_WAITALL below
    // relies on it: an answer shorter than the buffer returns at the end of the stream instead of
    // waiting for more bytes.
    const QByteArray request("GET /health/live HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QCOMPARE(::send(fd, request.constData(), size_t(request.size()), 0), ssize_t(request.size()));
    char answer[256] = {};
    // "HTTP/1.1 200" is 12 characters, so more than 12 bytes are needed for the check below to
    // mean something. At most 255 are read into a zeroed buffer, which leaves the text terminated.
    QVERIFY(::recv(fd, answer, sizeof answer - 1, MSG_WAITALL) > 12);
    ::close(fd);
    QVERIFY2(QByteArray(answer).startsWith("HTTP/1.1 200"), answer);
}

void tst_AppServerOperations::logLinesCarryTimeAndLevel()
{
    AppServerProcess server;
    QVERIFY2(server.start({}, 40), qPrintable(server.errorString()));
    // Stopped before its output is read, so that the text is complete and its last line is the one
    // about the end.
    server.stop();
    const QStringList lines = server.standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    static const QRegularExpression format(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z (INFO|WARN|ERROR) appserver: \\S"));
    for (const QString& line : lines)
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    QVERIFY2(lines.constLast().contains(QLatin1String(" INFO appserver: encerrado")), qPrintable(lines.constLast()));

    // libpq's message for two hosts that both failed has a line per host: one event, one line.
    // (A creation has no database to wait for: it ends.)
    QString output;
    // A host that starts with "/" is a directory of Unix sockets to libpq. Neither exists, so both
    // attempts fail at once and without any network.
    QCOMPARE(AppServerProcess::run({"--db", "postgresql://ana@/x?host=/nao-existe-1,/nao-existe-2", "--create-only"}, &output, 30000), 1);
    const QStringList failure = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(failure.size(), 1);
    QVERIFY2(format.match(failure.constFirst()).hasMatch(), qPrintable(output));
    QVERIFY2(failure.constFirst().contains(QLatin1String("nao-existe-1")) && failure.constFirst().contains(QLatin1String("nao-existe-2"))
                 && failure.constFirst().contains(QLatin1String(" | ")),
             qPrintable(output));
}

void tst_AppServerOperations::fullDiskLosesLinesWithAWord_data()
{
    QTest::addColumn<bool>("ownFileSystem");
    QTest::newRow("/dev/full") << false; // a device that answers every write with ENOSPC
    QTest::newRow("a small file system filled up") << true;
}

// The server has to keep answering calls while neither log can be written, warn once for each file
// and count what was lost. On the small file system it also has to resume by itself when there is
// room.
void tst_AppServerOperations::fullDiskLosesLinesWithAWord()
{
    QFETCH(bool, ownFileSystem);
    QTemporaryDir dir;
    // Declared after the directory it is mounted on and before the server, so the server object
    // goes first, then the mount, and the directory is removed last.
    std::optional<SmallFileSystem> disk;
    QString log = QStringLiteral("/dev/full"), access = QStringLiteral("/dev/full");
    QString filler;
    if (ownFileSystem) {
        disk.emplace(dir.path());
        if (!disk->mounted())
            QSKIP("mounting a tmpfs needs root");
        log = dir.filePath(QStringLiteral("appserver.log"));
        access = dir.filePath(QStringLiteral("acesso.log"));
        // Both files are made while there is still room, so the server finds them and only its
        // writes fail.
        writeFile(log, QByteArray());
        writeFile(access, QByteArray());
        // Every block taken: the next line finds the disk full.
        filler = dir.filePath(QStringLiteral("enchimento"));
        // Closed at the end of this block. A file still open here would keep its blocks after its
        // removal further down, and the disk would stay full.
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers what it is given, so the flush is what brings out the error of a full
        // disk. 256 KiB hold at most 64 blocks of 4096 bytes, which bounds the loop.
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    AppServerProcess server;
    QVERIFY2(server.start(m_server.dbUrl(), 0, false, {"--log-file", log, "--access-log", access}), qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    for (int k = 0; k < 3; ++k)
        QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
    // One line on standard error for each file, however many lines are lost; the counters say
    // how many.
    const QString logWarning = QStringLiteral("não foi possível gravar no log ") + log;
    // The two warnings stay apart even when both files are /dev/full: here "de acesso" stands
    // between "log" and the path, so neither text is contained in the other.
    const QString accessWarning = QStringLiteral("não foi possível gravar no log de acesso ") + access;
    QTRY_COMPARE(occurrences(server.standardError(), accessWarning), 1);
    QString metrics = metricsOf(server.port());
    // At least 3, for the three calls above; other requests, such as those for the metrics, may
    // have lost lines as well.
    QVERIFY2(sample(metrics, QStringLiteral("appserver_access_log_lines_lost_total")) >= 3, qPrintable(metrics));
    server.signal(SIGHUP); // logs its reopening: into the full file, so lost too
    QTRY_COMPARE(occurrences(server.standardError(), logWarning), 1);
    metrics = metricsOf(server.port());
    QVERIFY2(sample(metrics, QStringLiteral("appserver_log_lines_lost_total")) >= 1, qPrintable(metrics));
    // Still one, although the requests since then lost more lines.
    QCOMPARE(occurrences(server.standardError(), accessWarning), 1);
    if (ownFileSystem) {
        // Room again: the next lines are written, and standard error says how many were lost.
        QVERIFY(QFile::remove(filler));
        QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
        QTRY_VERIFY(server.standardError().contains(QStringLiteral("o log de acesso %1 voltou a ser gravado").arg(access)));
        // Just the line of the call made after the room came back. The lost lines are not written
        // later.
        QTRY_COMPARE(linesOf(access).size(), 1);
        QVERIFY2(linesOf(access).first().contains(QStringLiteral("\"POST /rdm/")), qPrintable(linesOf(access).first()));
    }
    server.stop();
}

void tst_AppServerOperations::readinessIsToldToTheServiceManager()
{
    // What systemd does for Type=notify: a datagram socket named in NOTIFY_SOCKET.
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("notify.sock")));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so the copied path ends in a zero byte as long as it is shorter than
    // sun_path.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    qputenv("NOTIFY_SOCKET", path);
    AppServerProcess server;
    const bool started = server.start({}, 40);
    // Taken out before the result is checked: a failed check returns at once, and the servers of
    // later tests would inherit the variable.
    qunsetenv("NOTIFY_SOCKET");
    QVERIFY2(started, qPrintable(server.errorString()));
    char message[256] = {};
    // Ten seconds, after which recv fails. A server that never notifies then fails the test
    // instead of hanging it.
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QVERIFY(::recv(fd, message, sizeof message - 1, 0) > 0);
    QVERIFY2(QByteArray(message).contains("READY=1"), message);
    server.stop();
    // A datagram stays queued in the socket, so this one can be read after the server that sent it
    // has ended. Each recv takes one datagram, so the two messages do not run together.
    QVERIFY(::recv(fd, message, sizeof message - 1, 0) > 0);
    QVERIFY2(QByteArray(message).contains("STOPPING=1"), message);
    ::close(fd);
}

void tst_AppServerOperations::accessLogIsReopenedOnHangup()
{
    const QString log = m_dir.filePath(QStringLiteral("acesso.log"));
    AppServerProcess server;
    QVERIFY2(server.start({}, 40, true, {QStringLiteral("--access-log"), log}), qPrintable(server.errorString()));
    {
        RpcTestClient client(server.port());
        QVERIFY(client.call("getItens", {"0001", "0000000001"}).ok);
    }
    QTRY_COMPARE(linesOf(log).size(), 1);
    // In order: time, client address, quoted request, status, a whole number, the duration with
    // four decimals, the method, "-" for no error, the database's time with six decimals and the
    // request id, here one made by the server.
    static const QRegularExpression format(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z 127\\.0\\.0\\.1 \"POST /rdm/Pdx47200\\.rdmConsDelivery\" 200 \\d+ \\d+\\.\\d{4} "
                       "getItens - \\d+\\.\\d{6} [0-9a-f]{16}$"));
    QVERIFY2(format.match(linesOf(log).constFirst()).hasMatch(), qPrintable(linesOf(log).constFirst()));
    QCOMPARE(QFile(log).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A rotation moves the file away; after SIGHUP the server writes to a new one.
    const QString rotated = log + QStringLiteral(".1");
    // An open file follows its rename, so until the signal the server would go on writing to the
    // rotated one.
    QVERIFY(QFile::rename(log, rotated));
    QCOMPARE(::kill(pid_t(server.pid()), SIGHUP), 0);
    // The next request waits for this message. Sent earlier, its line could still land in the
    // rotated file.
    QTRY_VERIFY(server.standardError().contains(QStringLiteral("log de acesso reaberto")));
    {
        RpcTestClient client(server.port());
        QCOMPARE(client.get("/health/live").status, 200);
    }
    QTRY_COMPARE(linesOf(log).size(), 1);
    QVERIFY2(linesOf(log).constFirst().contains(QLatin1String("\"GET /health/live\" 200")), qPrintable(linesOf(log).constFirst()));
    // The old file keeps its one line and the new one has only the later request: nothing lost,
    // nothing written twice.
    QCOMPARE(linesOf(rotated).size(), 1);
    // Left to its default action, SIGHUP would have ended the process.
    QVERIFY(server.isRunning());
}

void tst_AppServerOperations::accessLogNamesTheCallAndItsRequestId_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("sentId"); // empty: none sent
    QTest::addColumn<QString>("methods");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("readsDatabase");
    const QByteArray items = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001","0000000001"]})";
    QTest::newRow("a call with its id") << items << QByteArray("pedido-42.a:b_c") << "getItens" << "-" << true;
    QTest::newRow("a call without one") << items << QByteArray() << "getItens" << "-" << true;
    QTest::newRow("an id unfit for a log line") << items << QByteArray("um id com espaços") << "getItens" << "-" << true;
    QTest::newRow("a bad argument") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["00001","0000000001"]})") << QByteArray("x1")
                                    << "getItens" << "-32602" << false;
    // Three calls in one request make one log line, and a method called twice is named once:
    // getItens, getReceb, getItens gives "getItens,getReceb".
    QTest::newRow("a batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001","0000000001"]},)"
                                           R"({"jsonrpc":"2.0","id":2,"method":"getReceb","params":["0001","0000000001"]},)"
                                           R"({"jsonrpc":"2.0","id":3,"method":"getItens","params":["0001","0000000002"]}])")
                             << QByteArray("lote-7") << "getItens,getReceb" << "-" << true;
    QTest::newRow("no JSON") << QByteArray("{\"jsonrpc\"") << QByteArray("quebrado") << "-" << "-32700" << false;
}

void tst_AppServerOperations::accessLogNamesTheCallAndItsRequestId()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, sentId);
    QFETCH(QString, methods);
    QFETCH(QString, code);
    QFETCH(bool, readsDatabase);
    const QString log = m_dir.filePath(QStringLiteral("ids.log"));
    // The rows share this file name, and the wait for exactly one line below needs each of them to
    // start without the file.
    QFile::remove(log);
    AppServerProcess server;
    QVERIFY2(server.start({}, 40, true, {QStringLiteral("--access-log"), log}), qPrintable(server.errorString()));
    RawConnection connection(server.port());
    QByteArray request = "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    if (!sentId.isEmpty())
        request += "X-Request-Id: " + sentId + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QVERIFY(connection.send(request));
    const QByteArray head = connection.head(10000);
    // An error of the call travels in the body with status 200, so this holds for the rows with a
    // bad argument and with no JSON too. The error code shows only in the log line.
    QVERIFY2(head.startsWith("HTTP/1.1 200"), head.constData());
    static const QRegularExpression echoed(QStringLiteral("\r\nX-Request-Id: ([^\r]+)\r\n"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch header = echoed.match(QString::fromLatin1(head));
    QVERIFY2(header.hasMatch(), head.constData());
    const QString id = header.captured(1);
    // The client's own id when it is fit for a log line, else one of the server's.
    static const QRegularExpression made(QStringLiteral("^[0-9a-f]{16}$"));
    // The one id in the rows that is unfit has spaces, so a space is enough to tell here which
    // rows get an id from the server.
    if (sentId.isEmpty() || sentId.contains(' '))
        QVERIFY2(made.match(id).hasMatch(), qPrintable(id));
    else
        QCOMPARE(id, QString::fromLatin1(sentId));
    QTRY_COMPARE(linesOf(log).size(), 1);
    const QStringList fields = linesOf(log).constFirst().split(QLatin1Char(' '));
    // Split at single spaces, the quoted request takes two fields: 2 is "POST and 3 the path. That
    // puts the duration at 6, the methods at 7, the code at 8, the database's time at 9 and the id
    // at 10. An id logged with its spaces would break this count.
    QVERIFY2(fields.size() == 11, qPrintable(linesOf(log).constFirst()));
    QCOMPARE(fields[7], methods);
    QCOMPARE(fields[8], code);
    // The database's time, for the calls that got as far as the database.
    if (!readsDatabase)
        QCOMPARE(fields[9], QStringLiteral("-"));
    else
        QVERIFY2(fields[9].toDouble() > 0 && fields[9].toDouble() <= fields[6].toDouble(), qPrintable(linesOf(log).constFirst()));
    // The id in the log is the one the client got back in its header, so an answer can be traced
    // to its line.
    QCOMPARE(fields[10], id);
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_AppServerOperations)
#include "tst_AppServerOperations.moc"
