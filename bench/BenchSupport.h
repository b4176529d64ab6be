#pragma once

#include <QProcess>
#include <QString>

#include <functional>
#include <vector>

/// An application server started for a benchmark, on a demo database of a given size.
class BenchServer {
public:
    ~BenchServer();
    /// Creates (once) the demo database in `folder` and starts the server on it.
    bool start(const QString& folder, int totalOrders);
    int port() const { return m_port; }
    QString database() const { return m_database; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_database;
    QString m_error;
};

/// Median wall time in milliseconds of `runs` runs of `work`.
double medianMs(int runs, const std::function<void()>& work);

/// Peak resident memory of this process so far, in MiB.
double peakRssMiB();

/// The appserver program beside the benchmark.
QString appserverProgram();
