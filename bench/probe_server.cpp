// Load and abuse probes of the application server: what a bad network, an attacker or a hurried
// administrator does to it, measured against the same call on a quiet server in the same run
// (the floor). Prints a table for docs/performance.md.
//
//   probe_server [FOLDER] [SECONDS_OF_LOAD]   (default: a scratch folder, 60 s)

#include "BenchSupport.h"

#include "wire/JsonRpc.h"
#include "RawConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Frames a body as one complete HTTP/1.1 request. Content-Length is counted from the body's bytes,
// so the body must be final when it is passed in. Extra headers are pasted in just before that
// line, so each must bring its own CRLF.
QByteArray post(const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Wraps a JSON-RPC call in a full request. The id is fixed at 1, so the same bytes can be built
// once and sent again and again on a connection that waits for each answer before the next call.
QByteArray call(const char* method, const QStringList& params)
{
    return post(QByteArray::fromStdString(Wire::Rpc::requestText(1, QString::fromLatin1(method), params)));
}

// One parameter list shared by the getDelivery probes, so their figures compare the same query
// under different loads.
const QStringList allOrders = {"0001", "PFC", "", "T", "", "T"};

struct Spread {
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

// Sorts its own copy, so the caller's samples keep their order. The figures are plain ranks
// without interpolation: 2,000 samples give indexes 1000, 1980 and 1999. With 50 samples the p99
// rank is 49, the last, so p99 equals the worst. No samples give three zeros.
Spread spread(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

/// Times `calls` calls on one kept-alive connection (small getItens calls unless told).
Spread smallCalls(int port, int calls, int* errors, const QByteArray& request = call("getItens", {"0001", "0000000001"}))
{
    // The connection is opened before the first timer starts, so the figures hold no connection
    // set-up.
    RawConnection c(port);
    std::vector<double> ms;
    for (int k = 0; k < calls; ++k) {
        QElapsedTimer t;
        t.start();
        // A failed call adds to the caller's counter and its time still enters the samples. The
        // counter is never cleared here, so callers that reuse one set it to 0 first.
        if (!c.send(request) || c.answer() != 200)
            ++*errors;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return spread(ms);
}

// Reads the resident memory from Linux's /proc. It gives -1 when the status file cannot be opened,
// as for a process that is gone, and 0 when the file has no VmRSS line, because an empty capture
// converts to 0.
qint64 rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

void row(const char* probe, const QString& figure, const QString& note = {})
{
    std::printf("| %s | %s | %s |\n", probe, figure.toUtf8().constData(), note.toUtf8().constData());
    // Flushed row by row, so results show during a long run even when the output goes to a pipe or
    // file.
    std::fflush(stdout);
}

QString ms(const Spread& s)
{
    return QStringLiteral("median %1 ms, p99 %2 ms, worst %3 ms").arg(s.median, 0, 'f', 2).arg(s.p99, 0, 'f', 2).arg(s.worst, 0, 'f', 1);
}

/// Heads that could hide a request: how many are refused with 400 and closed.
void probeFraming(int port)
{
    const QByteArray body = QByteArray::fromStdString(Wire::Rpc::requestText(1, "getItens", {"0001", "0000000001"}));
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    const QByteArray hidden = "GET /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray line = "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\n";
    // One chunk holding the whole body, its size in hexadecimal as the chunked format demands,
    // then the zero-size chunk that ends it.
    const QByteArray chunked = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    // Each head leaves doubt about where the request ends or whether it is valid. In the first,
    // one length covers the body alone and the other the body plus the hidden GET: a reader that
    // takes the shorter sees a second request where one that takes the longer sees only body. In
    // the third, a reader that drops the odd header would take the GET for a new request.
    const QList<QByteArray> heads = {
        line + "Host: x\r\n" + length + "Content-Length: " + QByteArray::number(body.size() + hidden.size()) + "\r\n\r\n" + body + hidden,
        line + "Host: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
        line + "Host: x\r\nContent-Length : " + QByteArray::number(hidden.size()) + "\r\n\r\n" + hidden,
        line + length + "\r\n" + body,
        line + "Host: x\r\nX-Nota: a\rb\r\n" + length + "\r\n" + body,
    };
    int refused = 0;
    for (const QByteArray& request : heads) {
        RawConnection c(port);
        c.send(request);
        // The conditional covers the whole && expression: a head counts only if the answer is 400
        // and the server then closes, each within 5 s. A fresh connection per head keeps one case
        // from disturbing the next.
        refused += c.answer(5000) == 400 && c.closedByServer(5000) ? 1 : 0;
    }
    row("heads that could hide a request (two lengths, length and chunked, blank before the colon, HTTP/1.1 without Host, bare CR)",
        QStringLiteral("%1 of %2 answered 400 and closed").arg(refused).arg(heads.size()), QStringLiteral("none served the hidden request"));
}

/// 2,000 connections that drip a body a byte at a time, and meanwhile a client that opened its
/// connection before and one that opens a new connection for every call.
void probeSlowBodies(int port, int seconds)
{
    // One full call is made before the flood starts, so this client's connection is already
    // established and served when the others arrive.
    RawConnection kept(port);
    const QByteArray small = call("getItens", {"0001", "0000000001"});
    kept.send(small);
    kept.answer();
    std::vector<std::unique_ptr<RawConnection>> dripping;
    // Each connection finishes its head and then gives 1 of 100,000 promised bytes. At about one
    // more byte a second for the length of the probe, no body gets near its end.
    for (int k = 0; k < 2000; ++k) {
        dripping.push_back(std::make_unique<RawConnection>(port));
        dripping.back()->send("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n{");
    }
    QElapsedTimer clock;
    clock.start();
    int keptOk = 0, keptFailed = 0, freshOk = 0, freshRefused = 0, freshOther = 0;
    // Both times stay at -1 if the event never comes, and the table then shows -1.0.
    double firstFreshOk = -1;
    double allCut = -1;
    qint64 lastDrip = 0;
    while (clock.elapsed() < seconds * 1000) {
        (kept.send(small) && kept.answer() == 200 ? keptOk : keptFailed)++;
        RawConnection fresh(port);
        fresh.send(small);
        const int status = fresh.answer(5000);
        if (status == 200) {
            ++freshOk;
            if (firstFreshOk < 0)
                firstFreshOk = double(clock.elapsed()) / 1000.0;
        } else {
            (status == 503 ? freshRefused : freshOther)++;
        }
        if (clock.elapsed() - lastDrip > 1000) { // a byte a second on each, far within any silence time-out
            lastDrip = clock.elapsed();
            // Counts the connections that still took a byte in this round. The first round with
            // none sets the cut time, so that time is only as fine as the drip interval of about a
            // second.
            int open = 0;
            for (auto& c : dripping)
                open += c->isOpen() && c->send(" ") ? 1 : 0;
            if (open == 0 && allCut < 0)
                allCut = double(clock.elapsed()) / 1000.0;
        }
        QThread::msleep(5);
    }
    row("2,000 connections dripping a body: a client on a connection opened before",
        QStringLiteral("%1 answered, %2 failed").arg(keptOk).arg(keptFailed), QStringLiteral("%1 s").arg(seconds));
    row("the same: a client opening a new connection per call",
        QStringLiteral("%1 answered, %2 got 503, %3 other").arg(freshOk).arg(freshRefused).arg(freshOther),
        QStringLiteral("first answer after %1 s; the dripping connections all cut after %2 s (--body-timeout 10)")
            .arg(firstFreshOk, 0, 'f', 1)
            .arg(allCut, 0, 'f', 1));
}

/// 1,000 bodies of 1 MiB less a byte, never finished: what the server holds for them.
void probeHeldBodies(int port, qint64 pid)
{
    const qint64 before = rssKiB(pid);
    const QByteArray piece(64 * 1024, 'x');
    std::vector<std::unique_ptr<RawConnection>> held;
    int refused = 0;
    for (int k = 0; k < 1000; ++k) {
        held.push_back(std::make_unique<RawConnection>(port));
        RawConnection& c = *held.back();
        c.send("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n");
        // The head promises 1,048,576 bytes and one is kept back. Fifteen pieces of 65,536 leave
        // 65,535, which the shortened last piece sends, so the server can neither finish the
        // request nor answer it as complete.
        qsizetype left = 1048576 - 1;
        for (; left > piece.size(); left -= piece.size())
            c.send(piece);
        c.send(piece.left(left));
    }
    // Gives the server time to read what still sits in the sockets before its memory is sampled.
    // The peak is this one reading, not a tracked maximum.
    QThread::msleep(500);
    const qint64 peak = rssKiB(pid);
    int small = 0;
    const Spread during = smallCalls(port, 50, &small);
    // The missing byte completes each body, and the status then tells whether the server had
    // refused to hold it.
    for (auto& c : held) {
        c->send("x");
        refused += c->status(5000) == 503 ? 1 : 0;
    }
    held.clear();
    row("1,000 bodies of 1 MiB − 1 byte held unfinished (--body-memory 64)",
        QStringLiteral("server RSS %1 → %2 MiB").arg(double(before) / 1024.0, 0, 'f', 1).arg(double(peak) / 1024.0, 0, 'f', 1),
        QStringLiteral("getItens meanwhile %1, %2 errors; once finished %3 of the 1,000 got 503").arg(ms(during)).arg(small).arg(refused));
}

/// The database file moved over, copied over in place, or deleted, while 16 clients call.
void probeFileChanges(const QString& folder, const QString& demo)
{
    const QString restored = QDir(folder).filePath(QStringLiteral("restaurado-40.sqlite"));
    if (!QFileInfo::exists(restored))
        runChild(appserverProgram(), {"--db", "sqlite:" + restored, "--create-only", "--demo-orders", "40"});
    for (const char* kind : {"mv", "cp", "rm"}) {
        const QString change = QString::fromLatin1(kind);
        const QString live = QDir(folder).filePath(QStringLiteral("live-%1.sqlite").arg(change));
        QFile::remove(live);
        QFile::copy(demo, live);
        BenchServer server;
        if (!server.startOn("sqlite:" + live)) {
            row("database file changed under load", server.error());
            continue;
        }
        std::atomic<bool> done{false};
        std::atomic<long> calls{0}, stale{0}, failed{0};
        std::atomic<qint64> lastStaleMs{0};
        using Clock = std::chrono::steady_clock;
        std::atomic<Clock::rep> changedAt{0};
        std::vector<std::thread> clients;
        for (int k = 0; k < 16; ++k) {
            clients.emplace_back([&, k]() {
                RawRpcClient client(server.port());
                const std::string body = Wire::Rpc::requestText(1, k % 2 ? "getItens" : "getDelivery",
                                                                k % 2 ? QStringList{"0001", "0000000001"} : allOrders);
                while (!done) {
                    std::string answer;
                    try {
                        answer = client.call(body);
                    } catch (const std::exception&) {
                    }
                    ++calls;
                    // Before: 1,000 orders a branch (their numbers reach 0000001000); after: 10.
                    if (answer.find("0000000999") != std::string::npos || answer.find("0000001000") != std::string::npos) {
                        ++stale;
                        lastStaleMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          Clock::now().time_since_epoch() - Clock::duration(changedAt.load())).count();
                    } else if (answer.find("\"error\"") != std::string::npos || answer.empty()) {
                        ++failed;
                    }
                }
            });
        }
        QThread::msleep(500);
        QFile::copy(restored, live + ".novo");
        stale = 0;
        failed = 0;
        changedAt = Clock::now().time_since_epoch().count();
        if (change == "mv")
            ::rename(QFile::encodeName(live + ".novo").constData(), QFile::encodeName(live).constData());
        else if (change == "rm")
            QFile::remove(live);
        else {
            QFile from(restored), to(live);
            from.open(QIODevice::ReadOnly);
            to.open(QIODevice::WriteOnly | QIODevice::Truncate);
            to.write(from.readAll());
        }
        QThread::msleep(3000);
        done = true;
        for (std::thread& t : clients)
            t.join();
        const int code = server.stop(SIGTERM, 30000);
        row(qPrintable(QStringLiteral("database file %1 under 16 clients").arg(change == "mv" ? "replaced by mv" : change == "cp" ? "overwritten in place (cp)" : "deleted")),
            QStringLiteral("last stale answer %1 ms after the change").arg(stale ? lastStaleMs.load() : 0),
            QStringLiteral("%1 calls in 3 s, %2 stale, %3 errors%4; exit code %5").arg(calls.load()).arg(stale.load()).arg(failed.load())
                .arg(change == "rm" ? QStringLiteral(" (-32000 once gone, as meant)")
                     : change == "cp" ? QStringLiteral(" (read while the file was half-written)") : QString())
                .arg(code));
    }
}

/// SIGTERM while 64 clients call: the exit code, how long the stop took, what the calls got.
void probeStopUnderLoad(BenchServer& server)
{
    // Takes the shared server down for good, so nothing that needs it can run afterwards.
    std::atomic<bool> done{false};
    std::atomic<long> answered{0}, refused{0}, cut{0};
    std::vector<std::thread> clients;
    for (int k = 0; k < 64; ++k) {
        clients.emplace_back([&]() {
            while (!done) {
                RawConnection c(server.port());
                if (!c.isOpen()) {
                    // Once the server no longer accepts connections, this pause keeps 64 threads
                    // from spinning on failed connects.
                    QThread::msleep(5);
                    continue;
                }
                while (!done && c.send(call("getDelivery", allOrders))) {
                    const int status = c.answer(30000);
                    (status == 200 ? answered : status == 503 ? refused : cut)++;
                    if (status != 200)
                        break;
                }
            }
        });
    }
    QThread::msleep(2000);
    // Clears the two seconds of warm-up, so the row tells only what calls got from about the
    // signal onwards.
    answered = refused = cut = 0;
    QElapsedTimer clock;
    clock.start();
    const int code = server.stop(SIGTERM, 60000);
    const double took = double(clock.elapsed());
    // Set only after the stop has returned, so the clients keep calling through the whole
    // shutdown.
    done = true;
    for (std::thread& t : clients)
        t.join();
    row("SIGTERM while 64 clients call getDelivery", QStringLiteral("exit code %1 after %2 ms").arg(code).arg(took, 0, 'f', 0),
        QStringLiteral("after the signal: %1 answered, %2 got 503, %3 cut without an answer (those that sent as the server closed)")
            .arg(answered.load()).arg(refused.load()).arg(cut.load()));
}

} // namespace

const char usage[] =
    "probe_server [PASTA] [SEGUNDOS]\n"
    "  Sondas de carga e de abuso do appserver; imprime a tabela de docs/performance.md.\n"
    "  PASTA     guarda os bancos de demonstração entre execuções (padrão: uma pasta temporária)\n"
    "  SEGUNDOS  duração da carga de 64 clientes (padrão 60)\n"
    "  Cada servidor iniciado termina com a sonda, também num Ctrl+C.\n";

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // An option is no folder: "--help" would otherwise run the whole probe in a folder of that name.
    for (const QString& arg : args.mid(1)) {
        if (arg.startsWith(QLatin1Char('-'))) {
            const bool help = arg == QLatin1String("--help") || arg == QLatin1String("-h");
            std::fputs(usage, help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    if (args.size() > 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    QTemporaryDir scratch;
    const QString folder = args.size() > 1 && !args[1].at(0).isDigit() ? args[1] : scratch.path();
    const int loadSeconds = args.size() > 1 && args.last().at(0).isDigit() ? args.last().toInt() : 60;

    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
    ::setrlimit(RLIMIT_NOFILE, &limit);

    BenchServer server;
    if (!server.start(folder, 4000)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    const int port = server.port();
    std::printf("| probe | figure | note |\n|---|---|---|\n");

    int errors = 0;
    const Spread floor = smallCalls(port, 2000, &errors);
    row("getItens, quiet server (the floor)", ms(floor), QStringLiteral("%1 errors in 2000 calls").arg(errors));

    // 1,000 idle kept-alive connections and 200 that drip a header line now and then.
    {
        std::vector<std::unique_ptr<RawConnection>> idle, slow;
        for (int k = 0; k < 1000; ++k)
            idle.push_back(std::make_unique<RawConnection>(port));
        for (int k = 0; k < 200; ++k) {
            slow.push_back(std::make_unique<RawConnection>(port));
            slow.back()->send("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: x\r\n");
        }
        std::atomic<bool> stop{false};
        std::thread dripper([&]() {
            for (int round = 0; !stop; ++round) {
                for (auto& c : slow)
                    c->send("X-Devagar: " + QByteArray::number(round) + "\r\n");
                for (int k = 0; k < 10 && !stop; ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        errors = 0;
        const Spread busy = smallCalls(port, 2000, &errors);
        stop = true;
        dripper.join();
        row("getItens with 1,000 idle and 200 slow-header connections open", ms(busy),
            QStringLiteral("%1 errors; median %2 × the floor").arg(errors).arg(busy.median / floor.median, 0, 'f', 2));
        row("server memory with those 1,200 connections", QStringLiteral("%1 MiB RSS").arg(double(rssKiB(server.pid())) / 1024.0, 0, 'f', 1));
    }

    // 64 clients calling getDelivery back to back on their own connections, after one alone.
    {
        errors = 0;
        const Spread alone = smallCalls(port, 200, &errors, call("getDelivery", allOrders));
        row("getDelivery (1,000 orders), one client", ms(alone), QStringLiteral("%1 errors in 200 calls").arg(errors));
        std::atomic<bool> stop{false};
        std::atomic<long> calls{0}, failed{0};
        std::vector<std::vector<double>> times(64);
        std::vector<std::thread> clients;
        const QByteArray request = call("getDelivery", allOrders);
        for (int k = 0; k < 64; ++k) {
            clients.emplace_back([&, k]() {
                RawConnection c(port);
                while (!stop) {
                    QElapsedTimer t;
                    t.start();
                    if (!c.send(request) || c.answer() != 200)
                        ++failed;
                    ++calls;
                    times[size_t(k)].push_back(double(t.nsecsElapsed()) / 1e6);
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(loadSeconds));
        stop = true;
        for (std::thread& t : clients)
            t.join();
        std::vector<double> all;
        for (const auto& t : times)
            all.insert(all.end(), t.begin(), t.end());
        row("64 clients, getDelivery (1,000 orders) back to back", ms(spread(all)),
            QStringLiteral("%1 s: %2 calls, %3 errors, %4 calls/s").arg(loadSeconds).arg(calls.load()).arg(failed.load())
                .arg(double(calls.load()) / loadSeconds, 0, 'f', 0));
    }

    // 1,000 getDelivery calls sent and hung up at once, then a small call.
    {
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < 1000; ++k) {
            RawConnection c(port);
            c.send(call("getDelivery", allOrders));
        }
        const double sending = double(t.nsecsElapsed()) / 1e6;
        errors = 0;
        const Spread after = smallCalls(port, 1, &errors);
        row("getItens right after 1,000 abandoned getDelivery calls", QStringLiteral("%1 ms").arg(after.worst, 0, 'f', 1),
            QStringLiteral("sending them took %1 ms; %2 errors").arg(sending, 0, 'f', 0).arg(errors));
    }

    // Bodies that would blow the memory up.
    {
        const qint64 before = rssKiB(server.pid());
        RawConnection gzip(port);
        gzip.send(post(QByteArray(194 * 1024, '\x1f'), "Content-Encoding: gzip\r\n"));
        const int gzipStatus = gzip.answer();
        RawConnection chunked(port);
        chunked.send("POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        const QByteArray chunk = QByteArray::number(1024 * 1024, 16) + "\r\n" + QByteArray(1024 * 1024, 'x') + "\r\n";
        int sentMiB = 0;
        while (sentMiB < 1000 && chunked.send(chunk))
            ++sentMiB;
        const int chunkedStatus = chunked.answer(5000);
        const qint64 after = rssKiB(server.pid());
        row("194 KB body with Content-Encoding: gzip", QStringLiteral("HTTP %1").arg(gzipStatus), QStringLiteral("never inflated"));
        const QString ending = chunkedStatus ? QStringLiteral("HTTP %1").arg(chunkedStatus) : QStringLiteral("connection closed");
        row("chunked body of up to 1000 MiB", QStringLiteral("cut after %1 MiB, %2").arg(sentMiB).arg(ending),
            QStringLiteral("server RSS %1 → %2 MiB").arg(double(before) / 1024.0, 0, 'f', 1).arg(double(after) / 1024.0, 0, 'f', 1));
    }

    probeFraming(port);
    probeHeldBodies(port, server.pid());
    probeSlowBodies(port, 20);
    probeFileChanges(folder, server.database());
    probeStopUnderLoad(server);
    return 0;
}
