#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <sys/resource.h>

QString appserverProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("appserver"));
}

BenchServer::~BenchServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
}

bool BenchServer::start(const QString& folder, int totalOrders)
{
    QDir().mkpath(folder);
    m_database = QDir(folder).filePath(QStringLiteral("server-%1.sqlite").arg(totalOrders));
    if (!QFileInfo::exists(m_database)) {
        const int code = QProcess::execute(appserverProgram(), {QStringLiteral("--db"), QStringLiteral("sqlite:") + m_database,
                                                                QStringLiteral("--create-only"), QStringLiteral("--demo-orders"),
                                                                QString::number(totalOrders)});
        if (code != 0) {
            m_error = QStringLiteral("demo creation failed (%1)").arg(code);
            return false;
        }
    }
    m_process.setProgram(appserverProgram());
    m_process.setArguments({QStringLiteral("--db"), QStringLiteral("sqlite:") + m_database, QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1:0")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    static const QRegularExpression ready(QStringLiteral("ouvindo em [0-9.]+:(\\d+)"));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && m_process.state() != QProcess::NotRunning) {
        if (!m_process.waitForReadyRead(200))
            continue;
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
    }
    m_error = QStringLiteral("server did not start");
    return false;
}

BenchArguments benchArguments(const QStringList& arguments, const QString& scratchFolder)
{
    QStringList rest = arguments.mid(1);
    BenchArguments result;
    result.folder = !rest.isEmpty() && !rest.first().at(0).isDigit() ? rest.takeFirst() : scratchFolder;
    for (const QString& size : std::as_const(rest))
        result.ordersPerBranch.append(size.toInt());
    if (result.ordersPerBranch.isEmpty())
        result.ordersPerBranch = {1000, 10000, 100000};
    return result;
}

double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double peakRssMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}
