#pragma once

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

/// The appserver program beside the benchmark.
QString appserverProgram();
