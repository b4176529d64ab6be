// getDelivery of one branch, from the call to an open cdsDelivery, against its real floors
// measured in the same run: the same SELECT through SQLite's C API on the same file, and the
// raw HTTP call with its body read; the QtSql SELECT stays beside them for reference. Also the
// memory the loaded rows take against the packet's bytes. Prints a table for
// docs/performance.md.
//
//   bench_getdelivery [FOLDER] [ORDERS_PER_BRANCH...]   (default: 1000 10000 100000)
//   BENCH_APPSERVER=/path/to/appserver bench_getdelivery ...   (another server build)
//   BENCH_POSTGRESQL=1 bench_getdelivery ...   (then the same on PostgreSQL, floor through libpq)

#include "BenchSupport.h"
#include "wire/PacketCodec.h"

#include "runtime/Application.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "DeliveryService.h"
#include "remote/Netconnection.h"
#include "wire/JsonRpc.h"
#include "PostgresCluster.h"
#include "PostgresDatabase.h"
#include "Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QMainWindow>
#include <QMdiArea>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>

#include <libpq-fe.h>

#include <malloc.h>

namespace {

int branchOrders(const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
    db.setDatabaseName(database);
    db.open();
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM PREVENDA WHERE CDFILIAL = '0001' AND IDDELIVERY = 'S' AND IDSITUVENDPV IN ('P', 'F', 'C')"));
    const int count = q.next() ? q.value(0).toInt() : 0;
    db.close();
    return count;
}

/// A line of /proc/self/status in bytes: VmRSS (resident now) or VmHWM (the peak since the
/// last reset).
double statusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toDouble() * 1024.0;
    }
    return 0;
}

/// Starts a new peak of resident memory (Linux: writing 5 to clear_refs resets VmHWM).
void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

/// The whole call and the raw HTTP call against a running server, and what the loaded rows hold.
struct CallFigures {
    double raw = 0;
    double call = 0;
    size_t bodyBytes = 0;
    int loaded = 0;
    double loadedBytes = 0;
    double reloadRise = 0; // how far a reload over loaded rows raised the process's memory
};

CallFigures measureCall(int port, int runs)
{
    CallFigures f;
    const std::string request = Wire::Rpc::requestText(1, QLatin1String(DeliveryService::getDelivery),
                                                       DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001")));
    {
        RawRpcClient client(port);
        f.raw = medianMs(runs, [&] { f.bodyBytes = client.call(request).size(); });
    }
    TfrmConsDelivery screen;
    TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), port);
    // A million orders answer some 150 MB, beyond the default bound; and take a while.
    TSettings::setValue(QLatin1String(TSettings::Key::MaxAnswerBytes), qint64(2) << 30);
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 600000);
    screen.netDelivery->Open();
    auto load = [&] {
        DeliveryService::Call(screen.netDelivery, QLatin1String(DeliveryService::getDelivery),
                              [] { return DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001")); },
                              screen.cdsDelivery);
    };
    f.call = medianMs(runs, load);
    f.loaded = screen.cdsDelivery->RecordCount();
    // What the loaded rows hold once the call is over (body and packet gone).
    screen.cdsDelivery->Close();
    malloc_trim(0);
    const size_t before = heapInUse();
    load();
    f.loadedBytes = double(heapInUse() - before);
    // A reload over the loaded rows: its peak above the old rows, against one copy of the new.
    malloc_trim(0);
    resetPeakRss();
    const double resident = statusBytes("VmRSS:");
    load();
    f.reloadRise = statusBytes("VmHWM:") - resident;
    screen.cdsDelivery->Close();
    return f;
}

/// The same on PostgreSQL: a private cluster with the demo, the floor through libpq.
int postgresRun(const QList<int>& sizes, QTextStream& out)
{
    PostgresCluster cluster;
    if (!PostgresCluster::binariesPresent() || !cluster.start()) {
        fprintf(stderr, "PostgreSQL: %s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    out << "\n| orders of the branch (PostgreSQL) | libpq SELECT (ms) | raw HTTP call, body read (ms) "
           "| getDelivery to open cdsDelivery (ms) | whole call / libpq SELECT | whole call / raw HTTP |\n";
    out << "|---:|---:|---:|---:|---:|---:|\n";
    out.flush();
    for (int perBranch : sizes) {
        const QString name = QStringLiteral("delivery%1").arg(perBranch);
        if (!cluster.createDatabase(name)) {
            fprintf(stderr, "%s\n", qPrintable(cluster.errorString()));
            return 1;
        }
        const QString url = cluster.url(name);
        QProcess::execute(appserverProgram(), {QStringLiteral("--db"), url, QStringLiteral("--create-only"),
                                               QStringLiteral("--demo-orders"), QString::number(perBranch * 4)});
        const std::string info = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                     .arg(cluster.socketDir()).arg(cluster.port()).arg(cluster.user(), name).toStdString();
        PGconn* conn = PQconnectdb(info.c_str());
        const DeliveryQuery query = unfilteredOrderList(ServerDb::Dialect::PostgreSQL);
        const std::string sql = PostgresDatabase::numberedPlaceholders(query.sql);
        std::vector<const char*> values;
        for (const std::string& v : query.values)
            values.push_back(v.c_str());
        PQclear(PQprepare(conn, "list", sql.c_str(), int(values.size()), nullptr));
        int rows = 0;
        const int runs = perBranch > 500000 ? 3 : 5;
        const double floor = medianMs(runs, [&] {
            PGresult* r = PQexecPrepared(conn, "list", int(values.size()), values.data(), nullptr, nullptr, 0);
            rows = PQntuples(r);
            size_t bytes = 0;
            for (int row = 0; row < rows; ++row) {
                for (int c = 0; c < 8; ++c)
                    bytes += size_t(PQgetlength(r, row, c)) + (PQgetisnull(r, row, c) ? 0 : 1);
            }
            PQclear(r);
            rows = bytes > 0 ? rows : 0;
        });
        PQfinish(conn);
        BenchServer server;
        if (!server.startOn(url)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        const CallFigures f = measureCall(server.port(), runs);
        if (f.loaded != rows) {
            fprintf(stderr, "row counts differ: %d loaded, %d by libpq\n", f.loaded, rows);
            return 1;
        }
        out << "| " << rows << " | " << QString::number(floor, 'f', 1) << " | " << QString::number(f.raw, 'f', 1) << " | "
            << QString::number(f.call, 'f', 1) << " | " << QString::number(f.call / floor, 'f', 2) << " | "
            << QString::number(f.call / f.raw, 'f', 2) << " |\n";
        out.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Wire::pinLocalTimeZone(); // as the host does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    const BenchArguments arguments = benchArguments(app.arguments(), scratch.path());
    const QString& folder = arguments.folder;
    const QList<int>& sizes = arguments.ordersPerBranch;

    QMainWindow main;
    auto* mdi = new QMdiArea(&main);
    main.setCentralWidget(mdi);
    TApplication application(&main, mdi);
    TSettings::setFilePath(QDir(folder).filePath(QStringLiteral("bench.ini")));

    QTextStream out(stdout);
    out << "| orders of the branch | SQLite C API SELECT (ms) | QtSql SELECT, for reference (ms) | raw HTTP call, body read (ms) "
           "| getDelivery to open cdsDelivery (ms) | whole call / C API SELECT | whole call / raw HTTP | packet bytes per row "
           "| loaded bytes per row | loaded / packet | client peak RSS (MiB) | reload: peak above the old rows (MiB) | reload peak / new rows |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    out.flush();
    for (int perBranch : sizes) {
        // The demo spreads its orders over its four branches.
        BenchServer server;
        if (!server.start(folder, perBranch * 4)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        const int orders = branchOrders(server.database());
        const int runs = orders > 500000 ? 3 : 5;

        int floorRows = 0;
        const double floor = medianMs(runs, [&] { floorRows = sqliteSelectFloor(server.database(), "0001"); });

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        db.setDatabaseName(server.database());
        db.open();
        double qtsql = 0;
        {
            std::vector<QVariant> rows;
            qtsql = medianMs(runs, [&] {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                const DeliveryQuery query = unfilteredOrderList(ServerDb::Dialect::SQLite);
                q.prepare(QString::fromStdString(query.sql));
                for (const std::string& v : query.values)
                    q.addBindValue(QString::fromStdString(v));
                q.exec();
                std::vector<QVariant>().swap(rows);
                rows.reserve(size_t(orders) * 8);
                while (q.next()) {
                    for (int c = 0; c < 8; ++c)
                        rows.push_back(q.value(c));
                }
            });
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("direct"));

        const CallFigures figures = measureCall(server.port(), runs);
        if (figures.loaded != orders || floorRows != orders) {
            fprintf(stderr, "row counts differ: %d loaded, %d by the C API, %d in the table\n", figures.loaded, floorRows, orders);
            return 1;
        }
        const double raw = figures.raw, call = figures.call;
        const double loadedPerRow = figures.loadedBytes / orders;
        const double packetPerRow = double(figures.bodyBytes) / orders;

        out << "| " << orders << " | " << QString::number(floor, 'f', 1) << " | " << QString::number(qtsql, 'f', 1) << " | "
            << QString::number(raw, 'f', 1) << " | " << QString::number(call, 'f', 1) << " | "
            << QString::number(call / floor, 'f', 2) << " | " << QString::number(call / raw, 'f', 2) << " | "
            << QString::number(packetPerRow, 'f', 0) << " | " << QString::number(loadedPerRow, 'f', 0) << " | "
            << QString::number(loadedPerRow / packetPerRow, 'f', 2) << " | " << QString::number(peakRssMiB(), 'f', 0) << " | "
            << QString::number(figures.reloadRise / 1048576.0, 'f', 0) << " | " << QString::number(figures.reloadRise / figures.loadedBytes, 'f', 2) << " |\n";
        out.flush();
    }
    if (qEnvironmentVariableIsSet("BENCH_POSTGRESQL"))
        return postgresRun(sizes, out);
    return 0;
}
