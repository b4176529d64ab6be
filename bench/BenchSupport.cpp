#include "BenchSupport.h"

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>

#include <malloc.h>
#include <sys/resource.h>

DeliveryQuery unfilteredOrderList(ServerDb::Dialect dialect)
{
    return DeliveryStatements(dialect).getDelivery({QStringLiteral("0001"), QStringLiteral("PFC"), QString(), QStringLiteral("T"),
                                                    QString(), QStringLiteral("T")});
}

int sqliteSelectFloor(const QString& file, const char* branch)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    DeliveryQuery query = unfilteredOrderList(ServerDb::Dialect::SQLite);
    query.values[0] = branch;
    sqlite3_prepare_v2(db, query.sql.c_str(), -1, &st, nullptr);
    for (size_t k = 0; k < query.values.size(); ++k)
        sqlite3_bind_text(st, int(k + 1), query.values[k].c_str(), int(query.values[k].size()), SQLITE_STATIC);
    int rows = 0;
    size_t bytes = 0;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                bytes += size_t(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) != nullptr);
            else
                bytes += size_t(sqlite3_column_double(st, c) != 0);
        }
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return bytes > 0 ? rows : 0;
}

struct RawRpcClient::Impl {
    explicit Impl(int port) : client("127.0.0.1", port) { client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
    }
    httplib::Client client;
};

RawRpcClient::RawRpcClient(int port) : d(new Impl(port)) {}
RawRpcClient::~RawRpcClient() { delete d; }

std::string RawRpcClient::call(const std::string& body)
{
    auto res = d->client.Post("/rdm/Pdx47200.rdmConsDelivery", body, "application/json");
    return res ? std::move(res->body) : std::string();
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

QString appserverProgram()
{
    if (qEnvironmentVariableIsSet("BENCH_APPSERVER"))
        return qEnvironmentVariable("BENCH_APPSERVER");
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
    return startOn(QStringLiteral("sqlite:") + m_database);
}

int BenchServer::stop(int signal, int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    ::kill(pid_t(m_process.processId()), signal);
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool BenchServer::startOn(const QString& dbUrl, const QStringList& launcher, const QStringList& extraArguments)
{
    QStringList arguments = launcher.mid(1);
    if (!launcher.isEmpty())
        arguments.append(appserverProgram());
    arguments.append({QStringLiteral("--db"), dbUrl, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    arguments.append(extraArguments);
    m_process.setProgram(launcher.isEmpty() ? appserverProgram() : launcher.first());
    m_process.setArguments(arguments);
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
