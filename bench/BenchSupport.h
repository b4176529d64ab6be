#pragma once

#include "DeliveryStatements.h"

#include <QProcess>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/// An application server started for a benchmark, on a demo database of a given size.
class BenchServer {
public:
    ~BenchServer();
    /// Creates (once) the demo database in `folder` and starts the server on it.
    bool start(const QString& folder, int totalOrders);
    /// Starts the server on a database URL that already holds the demo; launcher comes before
    /// the program (e.g. taskset -c 0,1).
    bool startOn(const QString& dbUrl, const QStringList& launcher = {}, const QStringList& extraArguments = {});
    /// Sends the server a signal and waits up to timeoutMs for it to end: its exit code, -1
    /// when it crashed or did not end.
    int stop(int signal, int timeoutMs);
    /// Runs another server build than the one beside the benchmark (BENCH_APPSERVER).
    void setProgram(const QString& program) { m_program = program; }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString database() const { return m_database; }
    QString error() const { return m_error; }

private:
    QString program() const;

    QProcess m_process;
    QString m_program;
    int m_port = 0;
    QString m_database;
    QString m_error;
};

/// The command line of a benchmark: [FOLDER] [ORDERS_PER_BRANCH...]. The folder keeps the
/// demo databases between runs (their creation is not what is measured).
struct BenchArguments {
    QString folder;
    QList<int> ordersPerBranch; // 1000, 10000 and 100000 unless given
};
BenchArguments benchArguments(const QStringList& arguments, const QString& scratchFolder);

/// Makes a child process end with this one, however this one ends (a crash, Ctrl+C, a kill):
/// no server of a benchmark outlives it.
void endWithParent(QProcess& process);

/// Runs a program to its end, as a child that ends with this process; its exit code.
int runChild(const QString& program, const QStringList& arguments);

/// Median wall time in milliseconds of `runs` runs of `work`.
double medianMs(int runs, const std::function<void()>& work);

/// Peak resident memory of this process so far, in MiB.
double peakRssMiB();

/// The appserver program: $BENCH_APPSERVER when set (to measure another build), else the
/// one beside the benchmark.
QString appserverProgram();

/// The statement the server runs for the unfiltered order list of branch "0001", in the
/// database's dialect: the server's own, from its library.
DeliveryQuery unfilteredOrderList(ServerDb::Dialect dialect);

/// A connection to a SQLite file opened as the server opens its own: read-only, without
/// SQLite's per-connection mutex, through a memory map of the server's size (none today), the
/// same busy time-out. A floor that opened it otherwise would measure another program.
sqlite3* openSqliteLikeTheServer(const QString& file);

/// The floor of the order list: the same SELECT through SQLite's C API on the same file,
/// on a connection opened as the server's and the statement prepared once, as the server
/// keeps it; every column of every row read as the server reads it (its type, then the text
/// or the number).
class SqliteSelectFloor {
public:
    SqliteSelectFloor(const QString& file, const DeliveryQuery& query);
    ~SqliteSelectFloor();
    SqliteSelectFloor(const SqliteSelectFloor&) = delete;
    SqliteSelectFloor& operator=(const SqliteSelectFloor&) = delete;
    /// Runs the statement with the query's values; returns the rows read.
    int run();

private:
    std::vector<std::string> m_values;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

/// The floor of the order list's answer: the same SELECT on a connection opened as the
/// server's, each row written by the server's own packet writer (PacketRows) into blocks of the
/// server's size that are dropped as they fill, where the server hands them to the socket, the
/// JSON-RPC envelope around it: the statement plus the answer's bytes, on one thread.
class SqliteWritingFloor {
public:
    SqliteWritingFloor(const QString& file, const DeliveryQuery& query);
    ~SqliteWritingFloor();
    SqliteWritingFloor(const SqliteWritingFloor&) = delete;
    SqliteWritingFloor& operator=(const SqliteWritingFloor&) = delete;
    /// Runs the statement and writes the answer (id 1); returns the answer's bytes.
    size_t run();

private:
    DeliveryQuery m_query;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

/// Figures taken in interleaved rounds: each round runs every measure once, in turn, so the
/// machine's load falls alike on all of them; a ratio is taken within each round.
class Rounds {
public:
    /// Adds one measure; returns its index.
    int add(const std::function<void()>& work);
    void run(int rounds);
    /// Median, least and most of a measure's times, in ms.
    double median(int measure) const;
    double least(int measure) const;
    double most(int measure) const;
    /// The ratio of two measures, round by round: its median and range, as "1.23 (1.10-1.40)".
    QString ratio(int numerator, int denominator) const;
    double ratioMedian(int numerator, int denominator) const;

private:
    std::vector<std::function<void()>> m_work;
    std::vector<std::vector<double>> m_times; // [measure][round]
};

/// The machine's load while a figure was taken: "load 9.1/15 cores", from /proc/loadavg.
QString machineLoad();

/// A line of /proc/self/status in bytes: VmRSS (resident now) or VmHWM (the peak since the
/// last reset).
double statusBytes(const char* key);
/// Starts a new peak of resident memory (Linux: writing 5 to clear_refs resets VmHWM).
void resetPeakRss();

/// The raw HTTP call: the JSON-RPC request posted on a kept-alive connection and the whole
/// answer body read as it arrives, nothing decoded and nothing kept (keeping it would measure
/// this client's own string growth). Returns the body's bytes.
class RawRpcClient {
public:
    explicit RawRpcClient(int port);
    ~RawRpcClient();
    size_t call(const std::string& body);

private:
    struct Impl;
    Impl* d;
};

/// Bytes the C library's allocator hands out right now (in use, not yet freed).
size_t heapInUse();
