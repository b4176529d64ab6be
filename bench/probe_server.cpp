// Load and abuse probes of the application server: what a bad network or an attacker does to it,
// measured against the same call on a quiet server in the same run (the floor). Prints a table
// for docs/performance.md.
//
//   probe_server [FOLDER] [SECONDS_OF_LOAD]   (default: a scratch folder, 60 s)

#include "BenchSupport.h"

#include "wire/JsonRpc.h"
#include "RawConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

QByteArray post(const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray call(const char* method, const QStringList& params)
{
    return post(QByteArray::fromStdString(Wire::Rpc::requestText(1, QString::fromLatin1(method), params)));
}

const QStringList allOrders = {"0001", "PFC", "", "T", "", "T"};

struct Spread {
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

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
    RawConnection c(port);
    std::vector<double> ms;
    for (int k = 0; k < calls; ++k) {
        QElapsedTimer t;
        t.start();
        if (!c.send(request) || c.answer() != 200)
            ++*errors;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return spread(ms);
}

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
    std::fflush(stdout);
}

QString ms(const Spread& s)
{
    return QStringLiteral("median %1 ms, p99 %2 ms, worst %3 ms").arg(s.median, 0, 'f', 2).arg(s.p99, 0, 'f', 2).arg(s.worst, 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QStringList args = app.arguments();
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
    return 0;
}
