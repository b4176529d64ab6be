#pragma once

#include "DeliveryStatements.h"

#include <QProcess>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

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
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString database() const { return m_database; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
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

/// The floor of the order list: the same SELECT through SQLite's C API on the same file,
/// every column of every row read as the database gives it (text, or the number). Returns
/// the rows read.
int sqliteSelectFloor(const QString& file, const char* branch);

/// The raw HTTP call: the JSON-RPC request posted on a kept-alive connection and the whole
/// answer body read, nothing decoded. Returns the body.
class RawRpcClient {
public:
    explicit RawRpcClient(int port);
    ~RawRpcClient();
    std::string call(const std::string& body);

private:
    struct Impl;
    Impl* d;
};

/// Bytes the C library's allocator hands out right now (in use, not yet freed).
size_t heapInUse();
