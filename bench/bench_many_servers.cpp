// getItens throughput of 1, 2, ... N application servers over one PostgreSQL, each server pinned
// to processors of its own, as a ratio to one server. Prints a table for docs/performance.md.
// `bench_many_servers --help` says how to run it.
//
// Every way out stops what it started: a normal end or a refusal through the destructors; a
// crash, a kill or Ctrl+C through the servers' parent-death signal and the cluster's watcher.

#include "BenchSupport.h"
#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

// The numbers in this text are written by hand: the defaults repeat the initialisers of Arguments,
// the 4 and the 2 repeat postgresCores and leastClientCores, and the 16 repeats the factor in
// measure(). Change them together.
const char usage[] =
    "Usage: bench_many_servers [--servers N] [--server-cores C] [ORDERS_PER_BRANCH] [SECONDS]\n"
    "                          [-- SERVER OPTIONS...]\n"
    "\n"
    "Measures the getItens calls per second that 1, 2, ... N application servers answer together\n"
    "over one private PostgreSQL cluster, and prints a table for docs/performance.md.\n"
    "\n"
    "  --servers N        the most servers measured (default 3)\n"
    "  --server-cores C   processors pinned to each server (default 2)\n"
    "  ORDERS_PER_BRANCH  demo orders of each of the four branches (default 10000)\n"
    "  SECONDS            how long each count of servers is measured (default 5)\n"
    "  -- ...             options passed to every appserver\n"
    "  --help             shows this text\n"
    "\n"
    "Of the processors this process may use, each server takes C of its own, PostgreSQL's\n"
    "backends 4 and the clients (16 kept-alive ones per server) the rest, at least 2: N servers\n"
    "need N*C + 6. Fewer than that is refused, since servers sharing processors measure the\n"
    "sharing. $BENCH_APPSERVER runs another appserver build.\n";

// The usable processors are shared out by position in their list: the servers' first, then these
// for PostgreSQL, then the rest for the clients. With the defaults, positions 0-5 go to three
// servers, 6-9 to PostgreSQL and 10 onwards to the clients.
constexpr int postgresCores = 4;
constexpr int leastClientCores = 2;

struct Arguments {
    int servers = 3;
    int serverCores = 2;
    // Counted for one branch: main() asks the appserver for four times as many, and orderNumber()
    // wraps at this number.
    int perBranch = 10000;
    double seconds = 5;
    QStringList serverOptions;
};

/// The command line, or nullopt with the reason in *error (empty for --help).
std::optional<Arguments> parse(QStringList args, QString* error)
{
    Arguments parsed;
    // The servers' options are cut off before the loop below, which would refuse them as unknown.
    if (const qsizetype dashes = args.indexOf(QStringLiteral("--")); dashes >= 0) {
        parsed.serverOptions = args.mid(dashes + 1);
        args = args.mid(0, dashes);
    }
    QStringList positional;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString& arg = args[k];
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))
            return std::nullopt;
        if (arg == QStringLiteral("--servers") || arg == QStringLiteral("--server-cores")) {
            bool ok = false;
            // For an option that ends the line, value() gives an empty string instead of reading
            // past the list; toInt then fails and the option is refused.
            const int value = args.value(k + 1).toInt(&ok);
            if (!ok || value < 1) {
                *error = QStringLiteral("%1 takes a whole number from 1 up").arg(arg);
                return std::nullopt;
            }
            (arg == QStringLiteral("--servers") ? parsed.servers : parsed.serverCores) = value;
            // Steps over the option's value, which would otherwise be taken as a positional
            // argument.
            ++k;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        } else {
            positional.append(arg);
        }
    }
    bool ok = true;
    if (positional.size() > 2) {
        *error = QStringLiteral("too many arguments: %1").arg(positional.join(QLatin1Char(' ')));
        return std::nullopt;
    }
    // The value is stored inside the condition; text that is no number gives 0 and so fails the
    // same test as a number below 1.
    if (positional.size() > 0 && ((parsed.perBranch = positional[0].toInt(&ok)) < 1 || !ok)) {
        *error = QStringLiteral("ORDERS_PER_BRANCH must be a whole number from 1 up, not %1").arg(positional[0]);
        return std::nullopt;
    }
    // Written as "not above 0" so that NaN is refused too; a test for "0 or less" would let it
    // through.
    if (positional.size() > 1 && (!((parsed.seconds = positional[1].toDouble(&ok)) > 0) || !ok)) {
        *error = QStringLiteral("SECONDS must be a number above 0, not %1").arg(positional[1]);
        return std::nullopt;
    }
    return parsed;
}

/// The processors this process may run on (its affinity, which a cpuset or taskset narrows).
std::vector<int> usableProcessors()
{
    // Stays empty when the affinity can't be read, which main() then refuses as too few
    // processors. The numbers ascend but may have gaps, so the rest of the program goes by
    // position in this list, not by processor number.
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cores.push_back(c);
    return cores;
}

// The comma-separated form that taskset -c takes, cut short at the end of the list. From
// processors 0,1,2,3,8,9, a start of 2 and a count of 3 give "2,3,8".
QString coreList(const std::vector<int>& cores, size_t from, size_t count)
{
    QStringList list;
    for (size_t c = from; c < from + count && c < cores.size(); ++c)
        list.append(QString::number(cores[c]));
    return list.join(QLatin1Char(','));
}

void pinThisThread(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Ten digits with leading zeros, from 1 to perBranch. With 10000 orders, k = 0 gives 0000000001, k
// = 104729 gives 0000004730, and k = 10000 wraps to 0000000001 again.
std::string orderNumber(int k, int perBranch)
{
    return QStringLiteral("%1").arg(1 + k % perBranch, 10, 10, QLatin1Char('0')).toStdString();
}

/// Calls per second that the servers answer together, each client kept on one server.
double throughput(const std::vector<int>& ports, const std::vector<int>& cores, int perBranch, double seconds, int clients, long* failures)
{
    std::atomic<long> calls{0}, failed{0};
    std::vector<std::thread> threads;
    // One deadline for all clients, looked at only before a call: a call under way at the end is
    // finished and still counted.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int t = 0; t < clients; ++t) {
        // t is copied because the loop goes on changing it; the rest can be taken by reference
        // since every thread is joined before this function returns.
        threads.emplace_back([&, t] {
            pinThisThread(cores);
            // Clients are dealt out in turn, so a count that is a multiple of the servers loads
            // them evenly: 32 clients on 2 servers make 16 each.
            httplib::Client client("127.0.0.1", ports[size_t(t) % ports.size()]);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            long mine = 0;
            // Spreads the calls over the orders instead of repeating one. With 10000 orders,
            // client 0 asks for orders 1, 7920, 5839 and so on, while client 1 starts at 4730.
            for (int k = t * 104729; Clock::now() < end; k += 7919) {
                const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",")" + orderNumber(k, perBranch) + "\"]}";
                auto res = client.Post("/rdm/Pdx47200.rdmConsDelivery", body, "application/json");
                // res is false when no answer came at all. A JSON-RPC error can arrive with status
                // 200, so the body must also hold a result to count as served.
                if (res && res->status == 200 && res->body.find("\"result\"") != std::string::npos)
                    ++mine;
                else
                    ++failed;
            }
            // Added once per thread, so the clients don't contend for the shared counter at every
            // call.
            calls += mine;
        });
    }
    for (auto& t : threads)
        t.join();
    *failures = failed;
    return double(calls) / seconds;
}

/// Pins the postmaster and every backend it starts from now on.
void pinPostgres(const PostgresCluster& cluster, const QString& cores)
{
    // A process inherits its parent's affinity when it is forked, so pinning the postmaster covers
    // later backends. This has to come before the servers open their connections.
    const QList<qint64> pids = cluster.processIds();
    for (const qint64 pid : pids) {
        QProcess taskset;
        taskset.start(QStringLiteral("taskset"), {QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("-c"), cores, QString::number(pid)});
        taskset.waitForFinished();
    }
}

/// The measure of 1 to arguments.servers servers, one table row each; false when a server did
/// not start.
bool measure(const Arguments& arguments, const QString& url, const std::vector<int>& cores)
{
    const size_t serverCores = size_t(arguments.serverCores);
    // Reckoned from the largest count of servers, not the current one, so the clients have the
    // same processors in every row and the ratio reflects the servers alone. The defaults give 3 *
    // 2 + 4 = 10.
    const size_t clientsFrom = size_t(arguments.servers) * serverCores + postgresCores;
    // Relies on main() having checked the number of processors; with fewer, the start would lie
    // past the end of the list.
    const std::vector<int> clientCores(cores.begin() + qsizetype(clientsFrom), cores.end());
    QTextStream out(stdout);
    out << "| servers | getItens calls/s | ratio to one server | failed calls |\n|---:|---:|---:|---:|\n";
    out.flush();
    double one = 0;
    for (int n = 1; n <= arguments.servers; ++n) {
        // Belongs to one pass of the loop: these servers are destroyed before the next count
        // starts its own, and also on the early return below.
        std::vector<std::unique_ptr<BenchServer>> servers;
        std::vector<int> ports;
        for (int s = 0; s < n; ++s) {
            auto server = std::make_unique<BenchServer>();
            // With two processors each, server 0 gets positions 0 and 1, server 1 positions 2 and
            // 3.
            const QString pinned = coreList(cores, size_t(s) * serverCores, serverCores);
            if (!server->startOn(url, {QStringLiteral("taskset"), QStringLiteral("-c"), pinned}, arguments.serverOptions)) {
                fprintf(stderr, "bench_many_servers: %s\n", qPrintable(server->error()));
                return false;
            }
            ports.push_back(server->port());
            servers.push_back(std::move(server));
        }
        long failures = 0;
        // The rate of this one-second run is dropped, and its failures are overwritten by the next
        // call, so the row shows the measured run only.
        throughput(ports, clientCores, arguments.perBranch, 1.0, 16 * n, &failures); // every pool opens its connections
        const double served = throughput(ports, clientCores, arguments.perBranch, arguments.seconds, 16 * n, &failures);
        if (n == 1)
            one = served;
        out << "| " << n << " | " << QString::number(served, 'f', 0) << " | " << QString::number(one > 0 ? served / one : 0, 'f', 2) << " | "
            << failures << " |\n";
        out.flush();
    }
    return true;
}

// The first three fields, the averages over 1, 5 and 15 minutes; empty when the file can't be
// opened.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<Arguments> arguments = parse(app.arguments().mid(1), &error);
    if (!arguments) {
        // No reason given means --help was asked for: the text goes to stdout with exit code 0,
        // while a bad command line gives 2 and a later failure 1.
        if (error.isEmpty()) {
            fputs(usage, stdout);
            return 0;
        }
        fprintf(stderr, "bench_many_servers: %s (bench_many_servers --help says how to run it)\n", qPrintable(error));
        return 2;
    }
    const std::vector<int> cores = usableProcessors();
    // Checked before anything is started. The defaults need 3 * 2 + 4 + 2 = 12.
    const size_t needed = size_t(arguments->servers) * size_t(arguments->serverCores) + postgresCores + leastClientCores;
    if (cores.size() < needed) {
        fprintf(stderr,
                "bench_many_servers: %d servers of %d processors each need %zu processors (%d for the servers, %d for "
                "PostgreSQL, at least %d for the clients); this process may use %zu. Measure fewer servers (--servers) or "
                "give each fewer processors (--server-cores).\n",
                arguments->servers, arguments->serverCores, needed, arguments->servers * arguments->serverCores, postgresCores,
                leastClientCores, cores.size());
        return 1;
    }

    PostgresCluster cluster;
    // The order matters, as each step needs the one before it and the first failure skips the
    // rest. The watcher is set up before the long work begins.
    if (!PostgresCluster::binariesPresent() || !cluster.start() || !cluster.stopWithThisProcess()
        || !cluster.createDatabase(QStringLiteral("delivery"))) {
        fprintf(stderr, "bench_many_servers: %s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    const QString url = cluster.url(QStringLiteral("delivery"));
    // The option takes the total over the four branches, so 10000 per branch asks for 40000; the
    // product is made in 64 bits to keep it from overflowing an int.
    const int created = runChild(appserverProgram(), {QStringLiteral("--db"), url, QStringLiteral("--create-only"), QStringLiteral("--demo-orders"),
                                                      QString::number(qint64(arguments->perBranch) * 4)});
    if (created != 0) {
        fprintf(stderr, "bench_many_servers: the demo database was not created (appserver --create-only: %d)\n", created);
        return 1;
    }
    const size_t postgresFrom = size_t(arguments->servers) * size_t(arguments->serverCores);
    // Done after the demo orders are written, so that work isn't held to four processors, and
    // before measure() starts the first server.
    pinPostgres(cluster, coreList(cores, postgresFrom, postgresCores));
    if (!measure(*arguments, url, cores))
        return 1;
    QTextStream(stdout) << "(load " << loadAverage() << " at the end, " << cores.size() << " usable processors)\n";
    return 0;
}
