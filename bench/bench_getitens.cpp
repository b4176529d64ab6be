// getItens throughput with the application server pinned to two cores, against its floors on
// the same two cores, measured in the same run:
//   - SQLite: one HTTP exchange plus one query. The HTTP exchange alone is a minimal
//     libmicrohttpd server in the server's own thread mode answering a getItens answer
//     (http_floor); the query alone is a bare loop in C over SQLite's API (two threads, one
//     connection each, the statement prepared once, every column of every row read). A call
//     pays both on the same cores, so the floor is 1 / (1 / http + 1 / loop) calls a second.
//     Then the wait of a writer of the file while the server answers (and while it idles);
//   - PostgreSQL: pgbench -M prepared running the same query on the same database.
// Clients run on the other cores. Floor and server take turns, in interleaved rounds of SECONDS
// each; the figures are medians over the rounds, the ratio the median of each round's ratio
// with its range. The floor opens the file as the server does (flags, memory map or not). Prints a
// table for docs/performance.md.
//
//   bench_getitens [FOLDER] [ORDERS_PER_BRANCH] [SECONDS] [ROUNDS]   (default: 10000, 2 s, 7)
//   BENCH_APPSERVER=/path/to/appserver bench_getitens ...   (another server build)
//   BENCH_APPSERVER_B=/path/to/appserver ...   (a second build, measured in the same rounds)
//   BENCH_ONLY=sqlite or BENCH_ONLY=postgresql   (one database only)
// Beside the throughputs: the median p50 and p99 of a call's time, over the rounds; each round
// on stderr, with the server's CPU time a call (all its threads), which a loaded machine
// changes less than the rates.

#include "BenchSupport.h"

#include "PostgresCluster.h"
#include "SqliteDatabase.h"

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
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <cstdio>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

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

/// Calls per second, and the 50th and 99th percentile of a call's time (us); for a server,
/// the share of the busiest of its HTTP threads in their CPU time.
struct Throughput {
    double perSecond = 0;
    double p50 = 0, p99 = 0;
    double busiestHttpThread = 0;
    double cpuPerCall = 0; // the server's CPU time (all its threads) per answered call, us
};

/// CPU ticks of a whole process so far (utime + stime of all its threads).
long processTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();
}

/// CPU ticks of each of the server's HTTP threads (libmicrohttpd names them "MHD-worker").
std::vector<long> httpThreadTicks(qint64 pid)
{
    std::vector<long> ticks;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "MHD-worker")
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        ticks.push_back(fields.value(11).toLong() + fields.value(12).toLong()); // utime + stime
    }
    return ticks;
}

/// What the busiest HTTP thread took of all HTTP threads' CPU between two readings: 1/N when
/// the connections are spread evenly over N threads, 1 when one thread holds them all.
double busiestShare(const std::vector<long>& before, const std::vector<long>& after)
{
    long total = 0, most = 0;
    for (size_t k = 0; k < std::min(before.size(), after.size()); ++k) {
        total += after[k] - before[k];
        most = std::max(most, after[k] - before[k]);
    }
    return total > 0 ? double(most) / double(total) : 0;
}

/// Merges every thread's call times into their percentiles.
void percentiles(std::vector<std::vector<float>>& times, Throughput* t)
{
    std::vector<float> all;
    for (auto& v : times)
        all.insert(all.end(), v.begin(), v.end());
    if (all.empty())
        return;
    std::sort(all.begin(), all.end());
    t->p50 = all[all.size() / 2];
    t->p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
}

float microsSince(Clock::time_point start, Clock::time_point now)
{
    return std::chrono::duration<float, std::micro>(now - start).count();
}

/// Calls per second of the bare C loop: one thread per server core.
Throughput sqliteFloor(const QString& file, int perBranch, double seconds)
{
    std::atomic<long> calls{0};
    std::vector<std::vector<float>> times(std::size(serverCores));
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (size_t slot = 0; slot < std::size(serverCores); ++slot) {
        const int core = serverCores[slot];
        threads.emplace_back([&, core, slot] {
            pinThisThread({core});
            sqlite3* db = openSqliteLikeTheServer(file);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v3(db, itemsSelect(ServerDb::Dialect::SQLite).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
            long mine = 0;
            size_t sink = 0;
            times[slot].reserve(1 << 20);
            for (int k = core;; k += 7919) {
                const Clock::time_point start = Clock::now();
                if (start >= end)
                    break;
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
                times[slot].push_back(microsSince(start, Clock::now()));
                ++mine;
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
            calls += sink > 0 ? mine : 0;
        });
    }
    for (auto& t : threads)
        t.join();
    Throughput t;
    t.perSecond = double(calls) / seconds;
    percentiles(times, &t);
    return t;
}

/// The HTTP exchange alone: http_floor (beside the benchmark) on the server's cores,
/// answering every call with one getItens answer of the server's.
class HttpFloor {
public:
    ~HttpFloor()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }
    bool start(const QString& bodyFile, const QStringList& launcher)
    {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("http_floor"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithParent(m_process);
        m_process.start(launcher.first(), launcher.mid(1) + QStringList{program, bodyFile});
        static const QRegularExpression ready(QStringLiteral("port (\\d+)"));
        QByteArray output;
        while (m_process.waitForReadyRead(10000)) {
            output += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                return true;
            }
        }
        return false;
    }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    int m_port = 0;
};

/// A getItens answer of the server's of the median size among the first orders, for the HTTP
/// floor to answer with.
std::string typicalItemsAnswer(int port)
{
    httplib::Client client("127.0.0.1", port);
    std::vector<std::string> answers;
    for (int k = 0; k < 101; ++k) {
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",")" +
                                 orderNumber(k, 1000000).toStdString() + "\"]}";
        if (auto res = client.Post("/rdm/Pdx47200.rdmConsDelivery", body, "application/json"))
            answers.push_back(res->body);
    }
    if (answers.empty())
        return {};
    std::sort(answers.begin(), answers.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    return answers[answers.size() / 2];
}

/// How long a writer of the file takes for each of its transactions (an update of one branch's
/// name to itself: the file's pages and change counter are written all the same), one every
/// `every`, for `seconds`; in ms, sorted. With the server's busy time-out, as another program
/// of the suite would write. *failed counts the writes that did not get in.
std::vector<double> writerWaits(const QString& file, double seconds, std::chrono::milliseconds every, long* failed)
{
    pinThisThread(clientCores());
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, SqliteDatabase::busyTimeoutMs);
    std::vector<double> waits;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const Clock::time_point start = Clock::now();
        const bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE FILIAL SET NMFILIAL = NMFILIAL WHERE CDFILIAL = '0001'; COMMIT", nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!ok) {
            ++*failed;
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        std::this_thread::sleep_until(start + every);
    }
    sqlite3_close(db);
    std::sort(waits.begin(), waits.end());
    return waits;
}

QString waitFigures(const std::vector<double>& waits)
{
    if (waits.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2 / %3")
        .arg(waits[waits.size() / 2], 0, 'f', 1)
        .arg(waits[std::min(waits.size() - 1, waits.size() * 99 / 100)], 0, 'f', 1)
        .arg(waits.back(), 0, 'f', 1);
}

/// Calls per second that the server answers, with clients on the other cores.
Throughput serverThroughput(int port, qint64 pid, int perBranch, double seconds, int clients, long* failures)
{
    const std::vector<long> ticksBefore = httpThreadTicks(pid);
    const long cpuBefore = processTicks(pid);
    std::atomic<long> calls{0}, failed{0};
    std::vector<std::vector<float>> times(static_cast<size_t>(clients));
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
            times[size_t(t)].reserve(1 << 18);
            for (int k = t * 104729;; k += 7919) {
                const Clock::time_point start = Clock::now();
                if (start >= end)
                    break;
                const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",")" +
                                         orderNumber(k, perBranch).toStdString() + "\"]}";
                auto res = client.Post("/rdm/Pdx47200.rdmConsDelivery", body, "application/json");
                times[size_t(t)].push_back(microsSince(start, Clock::now()));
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
    Throughput r;
    r.perSecond = double(calls) / seconds;
    percentiles(times, &r);
    r.busiestHttpThread = busiestShare(ticksBefore, httpThreadTicks(pid));
    if (calls > 0)
        r.cpuPerCall = double(processTicks(pid) - cpuBefore) * 1e6 / double(sysconf(_SC_CLK_TCK)) / double(calls);
    return r;
}

/// pgbench -M prepared with the same query; its transactions per second and its average
/// latency (pgbench reports no percentiles without a log of every transaction).
Throughput pgbenchThroughput(const PostgresCluster& cluster, int perBranch, double seconds, int clients, const QString& scratch)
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
    static const QRegularExpression latency(QStringLiteral("latency average = ([0-9.]+) ms"));
    Throughput t;
    t.perSecond = m.hasMatch() ? m.captured(1).toDouble() : 0;
    t.p50 = latency.match(output).captured(1).toDouble() * 1000; // the average, in its place
    return t;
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

/// Throughputs taken in turns, floor then each server, round after round.
struct TurnFigures {
    std::vector<Throughput> floor;
    std::vector<std::vector<Throughput>> served; // per server
    std::vector<long> failures;

    static double middle(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    static double middleOf(const std::vector<Throughput>& v, double Throughput::*field)
    {
        std::vector<double> x;
        for (const Throughput& t : v)
            x.push_back(t.*field);
        return middle(x);
    }
    QString ratio(size_t server) const
    {
        std::vector<double> r;
        for (size_t k = 0; k < floor.size(); ++k)
            r.push_back(floor[k].perSecond > 0 ? served[server][k].perSecond / floor[k].perSecond : 0);
        const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
        return QStringLiteral("%1 (%2-%3)").arg(middle(r), 0, 'f', 3).arg(*lo, 0, 'f', 3).arg(*hi, 0, 'f', 3);
    }
    /// One line of the table for a server.
    QString row(const QString& database, const QString& floorName, size_t server, const QString& build) const
    {
        std::vector<double> shares;
        for (const Throughput& t : served[server])
            shares.push_back(t.busiestHttpThread);
        const auto [fewest, most] = std::minmax_element(shares.begin(), shares.end());
        const QString split = QStringLiteral("%1 (%2-%3)").arg(middle(shares), 0, 'f', 2).arg(*fewest, 0, 'f', 2).arg(*most, 0, 'f', 2);
        return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 |")
            .arg(database, floorName, QString::number(middleOf(floor, &Throughput::perSecond), 'f', 0),
                 QStringLiteral("%1 / %2").arg(middleOf(floor, &Throughput::p50), 0, 'f', 0).arg(middleOf(floor, &Throughput::p99), 0, 'f', 0),
                 QString::number(middleOf(served[server], &Throughput::perSecond), 'f', 0),
                 QStringLiteral("%1 / %2")
                     .arg(middleOf(served[server], &Throughput::p50), 0, 'f', 0)
                     .arg(middleOf(served[server], &Throughput::p99), 0, 'f', 0),
                 ratio(server), split, QString::number(failures[server]), build + QStringLiteral(", ") + machineLoad());
    }
};

TurnFigures inTurns(int rounds, const std::function<Throughput()>& floor, const std::vector<std::function<Throughput(long*)>>& servers)
{
    TurnFigures f;
    f.served.resize(servers.size());
    f.failures.assign(servers.size(), 0);
    for (int r = 0; r < rounds; ++r) {
        f.floor.push_back(floor());
        for (size_t s = 0; s < servers.size(); ++s) {
            long failed = 0;
            f.served[s].push_back(servers[s](&failed));
            f.failures[s] += failed;
            // Each round on its own, to see what a ratio goes with (the split of the
            // connections over the HTTP threads, above all).
            const Throughput& t = f.served[s].back();
            fprintf(stderr, "round %d, server %zu: ratio %.3f, p50 %.0f us, p99 %.0f us, busiest HTTP thread %.2f, server CPU %.1f us a call\n",
                    r + 1, s + 1, f.floor.back().perSecond > 0 ? t.perSecond / f.floor.back().perSecond : 0, t.p50, t.p99,
                    t.busiestHttpThread, t.cpuPerCall);
        }
    }
    return f;
}

/// The SQLite short call's measures, taken in turns round after round: the bare loop, the HTTP
/// floor, then each server.
struct SqliteRounds {
    std::vector<Throughput> loop, http;
    std::vector<std::vector<Throughput>> served; // per server
    std::vector<long> failures;

    /// What the floor allows in round k: one exchange plus one query on the same cores.
    double floor(size_t k) const
    {
        return loop[k].perSecond > 0 && http[k].perSecond > 0 ? 1 / (1 / loop[k].perSecond + 1 / http[k].perSecond) : 0;
    }
    QString ratio(size_t server, const std::function<double(size_t)>& denominator) const
    {
        std::vector<double> r;
        for (size_t k = 0; k < loop.size(); ++k)
            r.push_back(denominator(k) > 0 ? served[server][k].perSecond / denominator(k) : 0);
        const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
        return QStringLiteral("%1 (%2-%3)").arg(TurnFigures::middle(r), 0, 'f', 3).arg(*lo, 0, 'f', 3).arg(*hi, 0, 'f', 3);
    }
    QString row(size_t server, const QString& writer, const QString& build) const
    {
        std::vector<double> floors, shares;
        for (size_t k = 0; k < loop.size(); ++k)
            floors.push_back(floor(k));
        for (const Throughput& t : served[server])
            shares.push_back(t.busiestHttpThread);
        const auto [fewest, most] = std::minmax_element(shares.begin(), shares.end());
        const QString split = QStringLiteral("%1 (%2-%3)").arg(TurnFigures::middle(shares), 0, 'f', 2).arg(*fewest, 0, 'f', 2).arg(*most, 0, 'f', 2);
        const auto perSecond = [](const std::vector<Throughput>& v) { return QString::number(TurnFigures::middleOf(v, &Throughput::perSecond), 'f', 0); };
        const auto latency = [](const std::vector<Throughput>& v) {
            return QStringLiteral("%1 / %2").arg(TurnFigures::middleOf(v, &Throughput::p50), 0, 'f', 0).arg(TurnFigures::middleOf(v, &Throughput::p99), 0, 'f', 0);
        };
        return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 | %10 | %11 | %12 |")
            .arg(perSecond(loop), perSecond(http), QString::number(TurnFigures::middle(floors), 'f', 0), perSecond(served[server]),
                 latency(served[server]), ratio(server, [this](size_t k) { return floor(k); }),
                 ratio(server, [this](size_t k) { return loop[k].perSecond; }), split, QString::number(failures[server]), writer)
            .arg(QString::number(loop.size()), build + QStringLiteral(", ") + machineLoad());
    }
};

/// The SQLite measures, and the writer's wait beside each server; prints their table.
bool measureSqlite(const QString& folder, int perBranch, double seconds, int rounds, int clients, const QStringList& pinned,
                   const std::vector<QString>& programs, const QString& scratch, QTextStream& out)
{
    QString file;
    {
        BenchServer created; // makes the demo file once; stopped before anything is measured
        if (!created.start(folder, perBranch * 4)) {
            fprintf(stderr, "%s\n", qPrintable(created.error()));
            return false;
        }
        file = created.database();
    }
    std::vector<std::unique_ptr<BenchServer>> servers;
    for (const QString& program : programs) {
        servers.push_back(std::make_unique<BenchServer>());
        servers.back()->setProgram(program);
        if (!servers.back()->startOn(QStringLiteral("sqlite:") + file, pinned)) {
            fprintf(stderr, "%s\n", qPrintable(servers.back()->error()));
            return false;
        }
    }
    const QString bodyFile = QDir(scratch).filePath(QStringLiteral("items-answer.json"));
    {
        QFile body(bodyFile);
        body.open(QIODevice::WriteOnly);
        body.write(QByteArray::fromStdString(typicalItemsAnswer(servers.front()->port())));
    }
    HttpFloor http;
    if (!http.start(bodyFile, pinned)) {
        fprintf(stderr, "http_floor did not start\n");
        return false;
    }

    SqliteRounds f;
    f.served.resize(servers.size());
    f.failures.assign(servers.size(), 0);
    for (int r = 0; r < rounds; ++r) {
        f.loop.push_back(sqliteFloor(file, perBranch, seconds));
        long ignored = 0;
        f.http.push_back(serverThroughput(http.port(), http.pid(), perBranch, seconds, clients, &ignored));
        for (size_t s = 0; s < servers.size(); ++s) {
            long failed = 0;
            f.served[s].push_back(serverThroughput(servers[s]->port(), servers[s]->pid(), perBranch, seconds, clients, &failed));
            f.failures[s] += failed;
            const Throughput& t = f.served[s].back();
            fprintf(stderr, "round %d, server %zu: loop %.0f/s, http %.0f/s, floor %.0f/s, server %.0f/s, ratio %.3f, p50 %.0f us, p99 %.0f us, busiest HTTP thread %.2f\n",
                    r + 1, s + 1, f.loop.back().perSecond, f.http.back().perSecond, f.floor(size_t(r)), t.perSecond,
                    f.floor(size_t(r)) > 0 ? t.perSecond / f.floor(size_t(r)) : 0, t.p50, t.p99, t.busiestHttpThread);
        }
    }

    // A writer beside each server: while it idles, then while it answers the clients.
    std::vector<QString> writer;
    for (size_t s = 0; s < servers.size(); ++s) {
        long failedWrites = 0, failedCalls = 0;
        std::vector<double> idle, busy;
        std::thread([&] { idle = writerWaits(file, seconds, std::chrono::milliseconds(20), &failedWrites); }).join();
        std::thread writing([&] { busy = writerWaits(file, seconds, std::chrono::milliseconds(20), &failedWrites); });
        serverThroughput(servers[s]->port(), servers[s]->pid(), perBranch, seconds, clients, &failedCalls);
        writing.join();
        writer.push_back(QStringLiteral("%1; %2%3").arg(waitFigures(idle), waitFigures(busy),
                                                      failedWrites + failedCalls ? QStringLiteral(" (%1 writes, %2 calls failed)").arg(failedWrites).arg(failedCalls)
                                                                                 : QString()));
    }

    out << "| bare SQLite loop, 2 threads (calls/s) | HTTP floor, http_floor (calls/s) | floor: one exchange plus one query (calls/s) | "
           "appserver on 2 cores (calls/s) | appserver p50 / p99 (us) | ratio to the floor, median (range) | ratio to the bare loop | "
           "busiest HTTP thread's share, median (range) | failed calls | a writer's transaction, server idle; server answering: median / p99 / "
           "most (ms) | rounds | server, machine |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---|\n";
    for (size_t s = 0; s < servers.size(); ++s)
        out << f.row(s, writer[s], programs[s]) << "\n";
    out.flush();
    return true;
}

/// The servers to measure: the one beside the benchmark (or BENCH_APPSERVER), and
/// BENCH_APPSERVER_B when set.
std::vector<QString> serverPrograms()
{
    std::vector<QString> programs{appserverProgram()};
    if (qEnvironmentVariableIsSet("BENCH_APPSERVER_B"))
        programs.push_back(qEnvironmentVariable("BENCH_APPSERVER_B"));
    return programs;
}

bool wanted(const char* database)
{
    const QString only = qEnvironmentVariable("BENCH_ONLY");
    return only.isEmpty() || only.compare(QLatin1String(database), Qt::CaseInsensitive) == 0;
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

    const std::vector<QString> programs = serverPrograms();
    if (wanted("sqlite") && !measureSqlite(folder, perBranch, seconds, rounds, clients, pinned, programs, scratch.path(), out))
        return 1;
    if (!wanted("postgresql"))
        return 0;

    if (!PostgresCluster::binariesPresent()) {
        out << "| PostgreSQL | (programs not found) | | | | | |\n";
        return 0;
    }
    out << "| database | floor | floor (calls/s) | floor p50 / p99 (us) | appserver on 2 cores (calls/s) | appserver p50 / p99 (us) | "
           "ratio, median (range) | busiest HTTP thread's share of their CPU, median (range) | failed calls | server, machine |\n";
    out << "|---|---|---:|---:|---:|---:|---:|---:|---:|---|\n";
    out.flush();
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
    std::vector<std::unique_ptr<BenchServer>> servers;
    std::vector<std::function<Throughput(long*)>> measures;
    for (const QString& program : programs) {
        servers.push_back(std::make_unique<BenchServer>());
        BenchServer& server = *servers.back();
        server.setProgram(program);
        if (!server.startOn(url, pinned)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        measures.push_back([&, port = server.port(), pid = server.pid()](long* failed) {
            return serverThroughput(port, pid, perBranch, seconds, clients, failed);
        });
    }
    const TurnFigures f = inTurns(rounds, [&] { return pgbenchThroughput(cluster, perBranch, seconds, clients, scratch.path()); }, measures);
    for (size_t s = 0; s < programs.size(); ++s)
        out << f.row(QStringLiteral("PostgreSQL"), QStringLiteral("pgbench -M prepared, %1 clients (p50 = its average)").arg(clients), s,
                     programs[s])
            << "\n";
    return 0;
}
