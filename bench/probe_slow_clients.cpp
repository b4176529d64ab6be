// Clients that read slowly or not at all, and the server's memory after long lists: what a
// client that stops reading costs the others, and what the server keeps once the lists are
// answered. Prints a table for docs/performance.md.
//
//   probe_slow_clients [FOLDER] [ORDERS]   (default: a scratch folder, 400,000 orders)

#include "BenchSupport.h"

#include "RawConnection.h"
#include "wire/JsonRpc.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

QByteArray post(const QByteArray& body)
{
    return "POST /rdm/Pdx47200.rdmConsDelivery HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray call(const QStringList& params)
{
    return post(QByteArray::fromStdString(Wire::Rpc::requestText(1, QStringLiteral("getDelivery"), params)));
}

const QStringList wholeBranch = {"0001", "PFC", "", "T", "", "T"};

qint64 rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

QString mib(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 0);
}

void row(const QString& probe, const QString& figure, const QString& note = {})
{
    std::printf("| %s | %s | %s |\n", probe.toUtf8().constData(), figure.toUtf8().constData(), note.toUtf8().constData());
    std::fflush(stdout);
}

/// A short list (one day of one branch, some hundred orders) on a fresh connection: its time in
/// ms, or -1 when no whole answer came within the guard.
double normalList(int port, const QString& day, int guardMs)
{
    RawConnection c(port);
    QElapsedTimer t;
    t.start();
    if (!c.send(call({"0002", "PFC", "", "T", "", "T", day, day})) || c.answer(guardMs) != 200)
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

QString times(const std::vector<double>& ms)
{
    QStringList parts;
    for (const double m : ms)
        parts << (m < 0 ? QStringLiteral("none within 60 s") : QString::number(m / 1000.0, 'f', m < 1000 ? 3 : 1) + " s");
    return parts.join(QStringLiteral(", "));
}

/// `count` clients ask for the whole branch and read nothing (a small receive buffer, full at
/// once); meanwhile three normal lists.
void probeStoppedReaders(BenchServer& server, int count, const QString& day)
{
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int k = 0; k < count; ++k) {
        stalled.push_back(std::make_unique<RawConnection>(server.port(), 4096));
        stalled.back()->send(call(wholeBranch));
    }
    QThread::msleep(2000); // every stalled call reached a worker and filled what it may
    std::vector<double> ms;
    for (int k = 0; k < 3; ++k)
        ms.push_back(normalList(server.port(), day, 60000));
    const qint64 rss = rssKiB(server.pid());
    stalled.clear();
    row(QStringLiteral("a day's list while %1 clients that asked for the whole branch read nothing").arg(count), times(ms),
        QStringLiteral("server RSS meanwhile %1 MiB").arg(mib(rss)));
}

/// `count` clients read the whole branch at 50 KB/s each; meanwhile three normal lists.
void probeSlowReaders(BenchServer& server, int count, const QString& day)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int k = 0; k < count; ++k) {
        readers.emplace_back([&]() {
            RawConnection c(server.port(), 8192);
            c.send(call(wholeBranch));
            // 5 KB every 100 ms, through the raw socket: the answer is read and dropped.
            while (!stop && c.answerArriving(100)) {
                if (!c.discard(5000))
                    break;
                QThread::msleep(100);
            }
        });
    }
    QThread::msleep(2000);
    std::vector<double> ms;
    for (int k = 0; k < 3; ++k)
        ms.push_back(normalList(server.port(), day, 60000));
    const qint64 rss = rssKiB(server.pid());
    stop = true;
    for (std::thread& t : readers)
        t.join();
    row(QStringLiteral("a day's list while %1 clients read the whole branch at 50 KB/s").arg(count), times(ms),
        QStringLiteral("server RSS meanwhile %1 MiB").arg(mib(rss)));
}

/// Rounds of 16 connections each sending a batch of five whole-branch lists; the server's
/// resident memory at its peak and once idle.
void probeBatchMemory(BenchServer& server, int rounds)
{
    const qint64 start = rssKiB(server.pid());
    std::string batch = "[";
    for (int k = 0; k < 5; ++k) {
        const QStringList params = {QStringLiteral("000%1").arg(1 + k % 4), "PFC", "", "T", "", "T"};
        batch += (k ? "," : "") + Wire::Rpc::requestText(k + 1, QStringLiteral("getDelivery"), params);
    }
    batch += "]";
    const QByteArray request = post(QByteArray::fromStdString(batch));
    std::atomic<bool> done{false};
    std::atomic<qint64> peak{0};
    std::thread sampler([&]() {
        while (!done) {
            peak = std::max(peak.load(), rssKiB(server.pid()));
            QThread::msleep(20);
        }
    });
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> clients;
        std::atomic<int> bad{0};
        for (int k = 0; k < 16; ++k) {
            clients.emplace_back([&]() {
                RawConnection c(server.port());
                if (!c.send(request) || c.answer(120000) != 200)
                    ++bad;
            });
        }
        for (std::thread& t : clients)
            t.join();
        failed += bad;
    }
    done = true;
    sampler.join();
    QThread::msleep(3000);
    const qint64 idle = rssKiB(server.pid());
    row(QStringLiteral("%1 rounds of 16 connections × a batch of five whole-branch lists").arg(rounds),
        QStringLiteral("RSS %1 → peak %2 → idle %3 MiB").arg(mib(start), mib(peak.load()), mib(idle)),
        QStringLiteral("%1 failed answers; idle read 3 s after the last").arg(failed));
}

const char usage[] = "probe_slow_clients [PASTA] [PEDIDOS]\n"
                     "  Clientes que leem devagar ou não leem, e a memória do appserver depois de lotes de listas longas.\n"
                     "  PASTA    guarda o banco de demonstração entre execuções (padrão: uma pasta temporária)\n"
                     "  PEDIDOS  pedidos da demonstração, nas quatro filiais (padrão 400000)\n";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    for (const QString& arg : args.mid(1)) {
        if (arg.startsWith(QLatin1Char('-'))) {
            const bool help = arg == QLatin1String("--help") || arg == QLatin1String("-h");
            std::fputs(usage, help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    QTemporaryDir scratch;
    const QString folder = args.size() > 1 && !args[1].at(0).isDigit() ? args[1] : scratch.path();
    const int orders = args.size() > 1 && args.last().at(0).isDigit() ? args.last().toInt() : 400000;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
    ::setrlimit(RLIMIT_NOFILE, &limit);

    const QStringList wait = {"--idle-timeout", "30"};
    BenchServer first;
    if (!first.start(folder, orders)) {
        std::fprintf(stderr, "%s\n", qPrintable(first.error()));
        return 1;
    }
    const QString url = QStringLiteral("sqlite:") + first.database();
    first.stop(SIGTERM, 30000);
    std::printf("| probe | figure | note |\n|---|---|---|\n");
    // The newest day of the demo (the day it was made): a list of some hundred orders.
    QString day;
    {
        sqlite3* db = openSqliteLikeTheServer(first.database());
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT substr(MAX(DTVENDAPV), 1, 10) FROM PREVENDA WHERE CDFILIAL = '0002'", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            day = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    {
        BenchServer server;
        server.startOn(url, {}, wait);
        std::vector<double> ms;
        for (int k = 0; k < 3; ++k)
            ms.push_back(normalList(server.port(), day, 60000));
        row(QStringLiteral("a day's list, quiet server (the floor)"), times(ms));
        probeStoppedReaders(server, 20, day);
    }
    {
        BenchServer server;
        server.startOn(url, {}, wait);
        probeSlowReaders(server, 200, day);
    }
    {
        BenchServer server;
        server.startOn(url, {}, wait);
        probeBatchMemory(server, 5);
    }
    return 0;
}
