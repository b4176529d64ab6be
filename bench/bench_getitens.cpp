// getItens throughput with the application server pinned to two cores, against its floors on
// the same two cores, measured in the same run:
//   - SQLite: a bare loop in C over SQLite's API (two threads, one connection each, the
//     statement prepared once, every column of every row read);
//   - PostgreSQL: pgbench -M prepared running the same query on the same database.
// Clients run on the other cores. Floor and server take turns, in interleaved rounds of SECONDS
// each; the figures are medians over the rounds, the ratio the median of each round's ratio
// with its range. The floor opens the file as the server does (flags, memory map or not). Prints a
// table for docs/performance.md.
//
//   bench_getitens [FOLDER] [ORDERS_PER_BRANCH] [SECONDS] [ROUNDS]   (default: 10000, 2 s, 7)
//   BENCH_APPSERVER=/path/to/appserver bench_getitens ...   (another server build)

#include "BenchSupport.h"

#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

/// The server's own statement for an order's items, from its library: the branch and the
/// order number are its two parameters.
std::string itemsSelect(ServerDb::Dialect dialect)
{
    return DeliveryStatements(dialect).getItens({QStringLiteral("0001"), QStringLiteral("0000000001")}).sql;
}

constexpr int serverCores[] = {0, 1};
constexpr int databaseCores[] = {2, 3}; // PostgreSQL's backends, in both of its runs

void pinThisThread(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

std::vector<int> clientCores()
{
    std::vector<int> cores;
    for (int c = 4; c < int(std::thread::hardware_concurrency()); ++c)
        cores.push_back(c);
    return cores;
}

QString orderNumber(int k, int perBranch)
{
    return QStringLiteral("%1").arg(1 + k % perBranch, 10, 10, QLatin1Char('0'));
}

/// Calls per second of the bare C loop: one thread per server core.
double sqliteFloor(const QString& file, int perBranch, double seconds)
{
    std::atomic<long> calls{0};
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int core : serverCores) {
        threads.emplace_back([&, core] {
            pinThisThread({core});
            sqlite3* db = openSqliteLikeTheServer(file);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v3(db, itemsSelect(ServerDb::Dialect::SQLite).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
            long mine = 0;
            size_t sink = 0;
            for (int k = core; Clock::now() < end; k += 7919) {
                const QByteArray order = orderNumber(k, perBranch).toLatin1();
                sqlite3_bind_text(st, 1, "0001", 4, SQLITE_STATIC);
                sqlite3_bind_text(st, 2, order.constData(), int(order.size()), SQLITE_STATIC);
                while (sqlite3_step(st) == SQLITE_ROW) {
                    for (int c = 0; c < 7; ++c) {
                        if (sqlite3_column_type(st, c) == SQLITE_NULL)
                            continue;
                        sink += c < 4 ? size_t(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) != nullptr)
                                      : size_t(sqlite3_column_double(st, c) > 0);
                    }
                }
                sqlite3_reset(st);
                ++mine;
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
            calls += sink > 0 ? mine : 0;
        });
    }
    for (auto& t : threads)
        t.join();
    return double(calls) / seconds;
}

/// Calls per second that the server answers, with clients on the other cores.
double serverThroughput(int port, int perBranch, double seconds, int clients, long* failures)
{
    std::atomic<long> calls{0}, failed{0};
    std::vector<std::thread> threads;
    const std::vector<int> cores = clientCores();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            pinThisThread(cores);
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true); // the request's header and body go out at once
            long mine = 0;
            for (int k = t * 104729; Clock::now() < end; k += 7919) {
                const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",")" +
                                         orderNumber(k, perBranch).toStdString() + "\"]}";
                auto res = client.Post("/rdm/Pdx47200.rdmConsDelivery", body, "application/json");
                if (res && res->status == 200 && res->body.find("\"result\"") != std::string::npos)
                    ++mine;
                else
                    ++failed;
            }
            calls += mine;
        });
    }
    for (auto& t : threads)
        t.join();
    *failures = failed;
    return double(calls) / seconds;
}

/// pgbench -M prepared with the same query; its transactions per second.
double pgbenchThroughput(const PostgresCluster& cluster, int perBranch, double seconds, int clients, const QString& scratch)
{
    const QString script = QDir(scratch).filePath(QStringLiteral("getitens.sql"));
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    QString sql = QString::fromStdString(itemsSelect(ServerDb::Dialect::PostgreSQL));
    sql.replace(QStringLiteral("I.CDFILIAL = ?"), QStringLiteral("I.CDFILIAL = '0001'"));
    // The order number is a parameter of the prepared statement, as the server binds it.
    sql.replace(QStringLiteral("I.NRSEQVENDAPV = ?"), QStringLiteral("I.NRSEQVENDAPV = lpad(CAST(:k AS text), 10, '0')"));
    file.write(QStringLiteral("\\set k random(1, %1)\n").arg(perBranch).toUtf8());
    file.write((sql + QStringLiteral(";\n")).toUtf8());
    file.close();

    QProcess pgbench;
    QString cores;
    for (int c : clientCores())
        cores += (cores.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(c);
    pgbench.start(QStringLiteral("taskset"),
                  {QStringLiteral("-c"), cores, PostgresCluster::binDir() + QStringLiteral("/pgbench"), QStringLiteral("-n"),
                   QStringLiteral("-M"), QStringLiteral("prepared"), QStringLiteral("-c"), QString::number(clients),
                   QStringLiteral("-j"), QString::number(std::min(clients, 4)), QStringLiteral("-T"), QString::number(int(seconds)),
                   QStringLiteral("-f"), script, QStringLiteral("-h"), cluster.socketDir(), QStringLiteral("-p"),
                   QString::number(cluster.port()), QStringLiteral("-U"), cluster.user(), QStringLiteral("delivery")});
    pgbench.waitForFinished(int(seconds * 1000) + 60000);
    const QString output = QString::fromUtf8(pgbench.readAllStandardOutput() + pgbench.readAllStandardError());
    static const QRegularExpression tps(QStringLiteral("tps = ([0-9.]+)"));
    const QRegularExpressionMatch m = tps.match(output);
    if (!m.hasMatch())
        fprintf(stderr, "pgbench: %s\n", qPrintable(output));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

/// Pins the cluster's postmaster, and so every backend it starts from now on, to cores.
void pinPostgres(const PostgresCluster& cluster, const std::vector<int>& cores)
{
    const std::string info = QStringLiteral("host=%1 port=%2 user=%3 dbname=delivery")
                                 .arg(cluster.socketDir())
                                 .arg(cluster.port())
                                 .arg(cluster.user())
                                 .toStdString();
    PGconn* conn = PQconnectdb(info.c_str());
    const int backend = PQbackendPID(conn);
    PQfinish(conn);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(backend));
    int postmaster = 0;
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> parts = text.mid(text.lastIndexOf(')') + 2).split(' ');
        postmaster = parts.value(1).toInt();
    }
    if (postmaster <= 0)
        return;
    QString list;
    for (int c : cores)
        list += (list.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(c);
    QProcess::execute(QStringLiteral("taskset"), {QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("-c"), list, QString::number(postmaster)});
}

/// Throughputs taken in turns, floor then server, round after round.
struct TurnFigures {
    std::vector<double> floor, served;
    long failures = 0;

    static double middle(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    QString ratio() const
    {
        std::vector<double> r;
        for (size_t k = 0; k < floor.size(); ++k)
            r.push_back(floor[k] > 0 ? served[k] / floor[k] : 0);
        const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
        return QStringLiteral("%1 (%2-%3)").arg(middle(r), 0, 'f', 3).arg(*lo, 0, 'f', 3).arg(*hi, 0, 'f', 3);
    }
};

TurnFigures inTurns(int rounds, const std::function<double()>& floor, const std::function<double(long*)>& served)
{
    TurnFigures f;
    for (int r = 0; r < rounds; ++r) {
        f.floor.push_back(floor());
        long failed = 0;
        f.served.push_back(served(&failed));
        f.failures += failed;
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); // the bare loop as fast as SQLite goes
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTemporaryDir scratch;
    const QString folder = !args.isEmpty() && !args.first().at(0).isDigit() ? args.takeFirst() : scratch.path();
    const int perBranch = args.isEmpty() ? 10000 : args.takeFirst().toInt();
    const double seconds = args.isEmpty() ? 2.0 : args.takeFirst().toDouble();
    const int rounds = args.isEmpty() ? 7 : args.takeFirst().toInt();
    const int clients = 16;
    const QStringList pinned = {QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0,1")};

    QTextStream out(stdout);
    out << "| database | floor | floor (calls/s) | appserver on 2 cores (calls/s) | ratio, median (range) | failed calls | machine |\n";
    out << "|---|---|---:|---:|---:|---:|---|\n";
    out.flush();

    {
        QString file;
        {
            BenchServer created; // makes the demo file once; stopped before anything is measured
            if (!created.start(folder, perBranch * 4)) {
                fprintf(stderr, "%s\n", qPrintable(created.error()));
                return 1;
            }
            file = created.database();
        }
        BenchServer server;
        if (!server.startOn(QStringLiteral("sqlite:") + file, pinned)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        const TurnFigures f = inTurns(rounds, [&] { return sqliteFloor(file, perBranch, seconds); },
                                      [&](long* failed) { return serverThroughput(server.port(), perBranch, seconds, clients, failed); });
        out << "| SQLite | bare C loop, 2 threads | " << QString::number(TurnFigures::middle(f.floor), 'f', 0) << " | "
            << QString::number(TurnFigures::middle(f.served), 'f', 0) << " | " << f.ratio() << " | " << f.failures << " | "
            << machineLoad() << " |\n";
        out.flush();
    }

    if (!PostgresCluster::binariesPresent()) {
        out << "| PostgreSQL | (programs not found) | | | | | |\n";
        return 0;
    }
    PostgresCluster cluster;
    if (!cluster.start() || !cluster.createDatabase(QStringLiteral("delivery"))) {
        fprintf(stderr, "%s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    const QString url = cluster.url(QStringLiteral("delivery"));
    QProcess create;
    create.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    create.start(appserverProgram(), {QStringLiteral("--db"), url, QStringLiteral("--create-only"), QStringLiteral("--demo-orders"),
                                      QString::number(perBranch * 4)});
    create.waitForFinished(600000);
    pinPostgres(cluster, {databaseCores[0], databaseCores[1]});
    BenchServer server;
    if (!server.startOn(url, pinned)) {
        fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    const TurnFigures f = inTurns(rounds, [&] { return pgbenchThroughput(cluster, perBranch, seconds, clients, scratch.path()); },
                                  [&](long* failed) { return serverThroughput(server.port(), perBranch, seconds, clients, failed); });
    out << "| PostgreSQL | pgbench -M prepared, " << clients << " clients | " << QString::number(TurnFigures::middle(f.floor), 'f', 0) << " | "
        << QString::number(TurnFigures::middle(f.served), 'f', 0) << " | " << f.ratio() << " | " << f.failures << " | " << machineLoad()
        << " |\n";
    return 0;
}
