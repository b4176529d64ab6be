// getItens throughput of 1, 2 and 3 application servers over one PostgreSQL, each server pinned
// to two cores of its own, as a ratio to one server. Prints a table for docs/performance.md.
//
//   bench_many_servers [ORDERS_PER_BRANCH] [SECONDS] [-- SERVER OPTIONS...]   (default: 10000, 5 s)
//
// Cores: the servers on 0-1, 2-3 and 4-5, PostgreSQL's backends on 6-9, the clients on 10 and
// up (16 kept-alive clients per server, spread over the servers).

#include "BenchSupport.h"
#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <httplib.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

// A pid of 0 means the calling thread, so each client thread has to call this itself; pinning one
// leaves the others where they are.
void pinThisThread(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Wraps any non-negative k into 1 to perBranch and pads it to ten digits: with perBranch 10000, k
// = 104729 leaves 4729 and gives "0000004730". perBranch is a divisor and must not be 0.
std::string orderNumber(int k, int perBranch)
{
    return QStringLiteral("%1").arg(1 + k % perBranch, 10, 10, QLatin1Char('0')).toStdString();
}

/// Calls per second that the servers answer together, each client kept on one server.
double throughput(const std::vector<int>& ports, int perBranch, double seconds, int clients, long* failures)
{
    std::atomic<long> calls{0}, failed{0};
    std::vector<std::thread> threads;
    std::vector<int> cores;
    for (int c = 10; c < int(std::thread::hardware_concurrency()); ++c)
        cores.push_back(c);
    // One deadline is shared by all clients and set before the first thread starts. A call begun
    // before it still counts when its answer comes later.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            pinThisThread(cores);
            // Round robin by client index: 32 clients over 2 ports put 16 on each.
            httplib::Client client("127.0.0.1", ports[size_t(t) % ports.size()]);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            long mine = 0;
            // Clients start at different orders and jump by 7919, which shares no factor with
            // 10000, so at the default size a client visits every order before repeating one.
            // Client 0 asks for orders 1, 7920, 5839 and so on.
            for (int k = t * 104729; Clock::now() < end; k += 7919) {
                const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",")" + orderNumber(k, perBranch) + "\"]}";
                auto res = client.Post("/rdm/Pdx47200.rdmConsDelivery", body, "application/json");
                // A JSON-RPC error can also arrive with status 200, so the body must hold a result
                // too. A transport failure leaves res empty and counts as failed.
                if (res && res->status == 200 && res->body.find("\"result\"") != std::string::npos)
                    ++mine;
                else
                    ++failed;
            }
            // Added once per thread, which keeps the clients from contending for the shared
            // counter on each call.
            calls += mine;
        });
    }
    // The threads hold references to this function's locals, so all must end before the totals are
    // read and the function returns.
    for (auto& t : threads)
        t.join();
    *failures = failed;
    return double(calls) / seconds;
}

/// Pins the postmaster and every backend it starts from now on.
void pinPostgres(const PostgresCluster& cluster, const QString& cores)
{
    const QList<qint64> pids = cluster.processIds();
    for (const qint64 pid : pids) {
        QProcess taskset;
        taskset.start(QStringLiteral("taskset"), {QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("-c"), cores, QString::number(pid)});
        taskset.waitForFinished();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList serverOptions;
    // Everything after the first "--" goes to the servers untouched; only what precedes it is read
    // as the two numbers.
    if (const qsizetype dashes = args.indexOf(QStringLiteral("--")); dashes >= 0) {
        serverOptions = args.mid(dashes + 1);
        args = args.mid(0, dashes);
    }
    const int perBranch = args.value(0, QStringLiteral("10000")).toInt();
    const double seconds = args.value(1, QStringLiteral("5")).toDouble();
    if (std::thread::hardware_concurrency() < 12) {
        fprintf(stderr, "needs 12 processors or more\n");
        return 1;
    }
    PostgresCluster cluster;
    if (!PostgresCluster::binariesPresent() || !cluster.start() || !cluster.createDatabase(QStringLiteral("delivery"))) {
        fprintf(stderr, "%s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    const QString url = cluster.url(QStringLiteral("delivery"));
    QProcess create;
    create.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    create.start(appserverProgram(), {QStringLiteral("--db"), url, QStringLiteral("--create-only"), QStringLiteral("--demo-orders"),
                                      QString::number(perBranch * 4)});
    // Ten minutes, since filling the database can outlast QProcess's default wait of 30 seconds.
    create.waitForFinished(600000);
    // Done before any measured server connects, because a backend inherits its cores from the
    // postmaster that forks it.
    pinPostgres(cluster, QStringLiteral("6-9"));

    QTextStream out(stdout);
    out << "| servers | getItens calls/s | ratio to one server | failed calls |\n|---:|---:|---:|---:|\n";
    out.flush();
    double one = 0;
    for (int n = 1; n <= 3; ++n) {
        // Owns this round's servers until the end of the loop body, so they outlive both
        // throughput runs.
        std::vector<std::unique_ptr<BenchServer>> servers;
        std::vector<int> ports;
        for (int s = 0; s < n; ++s) {
            auto server = std::make_unique<BenchServer>();
            // Server s gets cores 2s and 2s + 1, so s = 2 gives "4,5".
            const QString cores = QStringLiteral("%1,%2").arg(2 * s).arg(2 * s + 1);
            if (!server->startOn(url, {QStringLiteral("taskset"), QStringLiteral("-c"), cores}, serverOptions)) {
                fprintf(stderr, "%s\n", qPrintable(server->error()));
                return 1;
            }
            ports.push_back(server->port());
            servers.push_back(std::move(server));
        }
        long failures = 0;
        throughput(ports, perBranch, 1.0, 16 * n, &failures); // every pool opens its connections
        // Overwrites the warm-up's failure count, so the table shows failures of the measured run
        // only.
        const double served = throughput(ports, perBranch, seconds, 16 * n, &failures);
        // The first round is the base of every ratio, so n must start at 1; its own row shows
        // 1.00, or 0.00 if no call succeeded.
        if (n == 1)
            one = served;
        out << "| " << n << " | " << QString::number(served, 'f', 0) << " | " << QString::number(one > 0 ? served / one : 0, 'f', 2) << " | "
            << failures << " |\n";
        out.flush();
    }
    return 0;
}
