// getDelivery of one branch, from the call to an open cdsDelivery, against its real floors
// measured in the same run, in interleaved rounds (each round runs every measure once): the
// same SELECT through SQLite's C API on the same file, opened and prepared as the server does,
// the same SELECT with the answer's bytes written by the server's own writer (the floor of the
// raw call: the statement plus the bytes it must send), and the raw HTTP call with its body
// read; the QtSql SELECT stays beside them for reference.
// Times are medians over the rounds, ratios the median of each round's ratio with its range.
// Also the memory the loaded rows take against the packet's bytes. Prints a table for
// docs/performance.md.
//
//   bench_getdelivery [FOLDER] [ORDERS_PER_BRANCH...]   (default: 1000 10000 100000)
//   BENCH_APPSERVER=/path/to/appserver bench_getdelivery ...   (another server build)
//   BENCH_POSTGRESQL=1 bench_getdelivery ...   (then the same on PostgreSQL, floor through libpq row by row)
//   BENCH_ROUNDS=15 bench_getdelivery ...   (more rounds than the seven or nine)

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
#include <sqlite3.h>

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

/// The raw HTTP call and the whole call against a running server, ready to be run in rounds,
/// and what the loaded rows hold.
class CallBench {
public:
    explicit CallBench(int port)
        : m_raw(port)
        , m_request(Wire::Rpc::requestText(1, QLatin1String(DeliveryService::getDelivery),
                                           DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001"))))
    {
        TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
        TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), port);
        // The default answer bound takes a million orders; only the deadline is raised, for
        // a loaded machine.
        TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 600000);
        m_screen.netDelivery->Open();
    }

    void raw() { m_bodyBytes = m_raw.call(m_request); }
    void call()
    {
        DeliveryService::Call(m_screen.netDelivery, QLatin1String(DeliveryService::getDelivery),
                              [] { return DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001")); },
                              m_screen.cdsDelivery);
    }
    size_t bodyBytes() const { return m_bodyBytes; }
    int loaded() const { return m_screen.cdsDelivery->RecordCount(); }

    /// What the loaded rows hold once the call is over (body and packet gone), and how far a
    /// reload over them raises the process's memory.
    /// firstPeak: how far the first load into the closed data set raises the process's peak
    /// resident memory (VmHWM) above what it held before.
    void measureMemory(double* loadedBytes, double* reloadRise, double* firstPeak)
    {
        m_screen.cdsDelivery->Close();
        malloc_trim(0);
        const size_t before = heapInUse();
        resetPeakRss();
        const double residentBefore = statusBytes("VmRSS:");
        call();
        *firstPeak = statusBytes("VmHWM:") - residentBefore;
        *loadedBytes = double(heapInUse() - before);
        malloc_trim(0);
        resetPeakRss();
        const double resident = statusBytes("VmRSS:");
        call();
        *reloadRise = statusBytes("VmHWM:") - resident;
        m_screen.cdsDelivery->Close();
    }

private:
    RawRpcClient m_raw;
    std::string m_request;
    TfrmConsDelivery m_screen;
    size_t m_bodyBytes = 0;
};

/// Rounds for a size: at least seven, as the figures are medians with their range;
/// BENCH_ROUNDS asks for more.
int roundsFor(int orders)
{
    const int asked = qEnvironmentVariableIntValue("BENCH_ROUNDS");
    return std::max(asked, orders > 500000 ? 7 : 9);
}

/// The same on PostgreSQL: a private cluster with the demo, the floor through libpq row by row,
/// as the server reads.
int postgresRun(const QList<int>& sizes, QTextStream& out)
{
    PostgresCluster cluster;
    if (!PostgresCluster::binariesPresent() || !cluster.start()) {
        fprintf(stderr, "PostgreSQL: %s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    out << "\n| orders of the branch (PostgreSQL) | libpq SELECT, row by row (ms) | libpq SELECT, whole result, for reference (ms) "
           "| raw HTTP call, body read (ms) | getDelivery to open cdsDelivery (ms) | whole call / libpq row by row "
           "| raw HTTP / libpq row by row | whole call / raw HTTP | machine |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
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
        // The server's own statement, prepared once, as the server keeps its statements.
        const DeliveryQuery query = unfilteredOrderList(ServerDb::Dialect::PostgreSQL);
        const std::string sql = PostgresDatabase::numberedPlaceholders(query.sql);
        std::vector<const char*> values;
        for (const std::string& v : query.values)
            values.push_back(v.c_str());
        PQclear(PQprepare(conn, "list", sql.c_str(), int(values.size()), nullptr));
        BenchServer server;
        if (!server.startOn(url)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        CallBench bench(server.port());
        int rows = 0;
        Rounds rounds;
        // Every column of every row read, in the two ways libpq gives them: the whole result at
        // once, and row by row (single-row mode), which is how the server reads a list.
        auto readRows = [](const PGresult* r) {
            size_t bytes = 0;
            for (int row = 0, count = PQntuples(r); row < count; ++row) {
                for (int c = 0; c < 8; ++c)
                    bytes += size_t(PQgetlength(r, row, c)) + (PQgetisnull(r, row, c) ? 0 : 1);
            }
            return bytes;
        };
        const int wholeMeasure = rounds.add([&] {
            PGresult* r = PQexecPrepared(conn, "list", int(values.size()), values.data(), nullptr, nullptr, 0);
            rows = readRows(r) > 0 ? PQntuples(r) : 0;
            PQclear(r);
        });
        int rowByRowRows = 0;
        const int floorMeasure = rounds.add([&] {
            PQsendQueryPrepared(conn, "list", int(values.size()), values.data(), nullptr, nullptr, 0);
            PQsetSingleRowMode(conn);
            int count = 0;
            while (PGresult* r = PQgetResult(conn)) {
                if (PQresultStatus(r) == PGRES_SINGLE_TUPLE && readRows(r) > 0)
                    ++count;
                PQclear(r);
            }
            rowByRowRows = count;
        });
        const int rawMeasure = rounds.add([&] { bench.raw(); });
        const int callMeasure = rounds.add([&] { bench.call(); });
        rounds.run(roundsFor(perBranch));
        PQfinish(conn);
        if (bench.loaded() != rows || rowByRowRows != rows) {
            fprintf(stderr, "row counts differ: %d loaded, %d by libpq, %d row by row\n", bench.loaded(), rows, rowByRowRows);
            return 1;
        }
        const QString load = machineLoad();
        out << "| " << rows << " | " << QString::number(rounds.median(floorMeasure), 'f', 1) << " | "
            << QString::number(rounds.median(wholeMeasure), 'f', 1) << " | " << QString::number(rounds.median(rawMeasure), 'f', 1) << " | " << QString::number(rounds.median(callMeasure), 'f', 1) << " | "
            << rounds.ratio(callMeasure, floorMeasure) << " | " << rounds.ratio(rawMeasure, floorMeasure) << " | "
            << rounds.ratio(callMeasure, rawMeasure) << " | " << load << " |\n";
        out.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); // as the server runs SQLite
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
    out << "| orders of the branch | SQLite C API SELECT (ms) | SELECT and the answer's bytes written (ms) | QtSql SELECT, for reference (ms) "
           "| raw HTTP call, body read (ms) | getDelivery to open cdsDelivery (ms) | whole call / C API SELECT | raw HTTP / C API SELECT "
           "| raw HTTP / SELECT and bytes written | whole call / raw HTTP "
           "| packet bytes per row | loaded bytes per row | loaded / packet "
           "| first load: peak above the closed set (MiB) | first load peak / packet "
           "| reload: peak above the old rows (MiB) | reload peak / new rows | machine |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    out.flush();
    for (int perBranch : sizes) {
        // The demo spreads its orders over its four branches.
        BenchServer server;
        if (!server.start(folder, perBranch * 4)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        const int orders = branchOrders(server.database());

        const DeliveryQuery query = unfilteredOrderList(ServerDb::Dialect::SQLite);
        SqliteSelectFloor floor(server.database(), query);
        SqliteWritingFloor writingFloor(server.database(), query);
        int floorRows = 0;
        size_t writtenBytes = 0;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        db.setDatabaseName(server.database());
        db.open();
        std::vector<QVariant> qtRows;
        CallBench bench(server.port());

        Rounds rounds;
        const int floorMeasure = rounds.add([&] { floorRows = floor.run(); });
        const int writingMeasure = rounds.add([&] { writtenBytes = writingFloor.run(); });
        const int qtsqlMeasure = rounds.add([&] {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QString::fromStdString(query.sql));
            for (const std::string& v : query.values)
                q.addBindValue(QString::fromStdString(v));
            q.exec();
            std::vector<QVariant>().swap(qtRows);
            qtRows.reserve(size_t(orders) * 8);
            while (q.next()) {
                for (int c = 0; c < 8; ++c)
                    qtRows.push_back(q.value(c));
            }
        });
        const int rawMeasure = rounds.add([&] { bench.raw(); });
        const int callMeasure = rounds.add([&] { bench.call(); });
        // BENCH_MEMORY_ONLY: one raw call for the packet's bytes, no rounds, the memory alone.
        const bool memoryOnly = qEnvironmentVariableIsSet("BENCH_MEMORY_ONLY");
        if (memoryOnly) {
            bench.raw();
            floorRows = floor.run();
            writtenBytes = writingFloor.run();
        } else {
            rounds.run(roundsFor(orders));
        }
        const QString load = machineLoad();
        std::vector<QVariant>().swap(qtRows);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("direct"));

        if (memoryOnly)
            bench.call();
        if (bench.loaded() != orders || floorRows != orders) {
            fprintf(stderr, "row counts differ: %d loaded, %d by the C API, %d in the table\n", bench.loaded(), floorRows, orders);
            return 1;
        }
        if (writtenBytes != bench.bodyBytes()) {
            fprintf(stderr, "the writing floor wrote %zu bytes, the server's answer has %zu\n", writtenBytes, bench.bodyBytes());
            return 1;
        }
        double loadedBytes = 0, reloadRise = 0, firstPeak = 0;
        bench.measureMemory(&loadedBytes, &reloadRise, &firstPeak);
        const double loadedPerRow = loadedBytes / orders;
        const double packetPerRow = double(bench.bodyBytes()) / orders;

        out << "| " << orders << " | " << QString::number(rounds.median(floorMeasure), 'f', 1) << " | "
            << QString::number(rounds.median(writingMeasure), 'f', 1) << " | "
            << QString::number(rounds.median(qtsqlMeasure), 'f', 1) << " | " << QString::number(rounds.median(rawMeasure), 'f', 1) << " | "
            << QString::number(rounds.median(callMeasure), 'f', 1) << " | " << rounds.ratio(callMeasure, floorMeasure) << " | "
            << rounds.ratio(rawMeasure, floorMeasure) << " | " << rounds.ratio(rawMeasure, writingMeasure) << " | "
            << rounds.ratio(callMeasure, rawMeasure) << " | "
            << QString::number(packetPerRow, 'f', 0) << " | " << QString::number(loadedPerRow, 'f', 0) << " | "
            << QString::number(loadedPerRow / packetPerRow, 'f', 2) << " | " << QString::number(firstPeak / 1048576.0, 'f', 1) << " | "
            << QString::number(firstPeak / double(bench.bodyBytes()), 'f', 2) << " | "
            << QString::number(reloadRise / 1048576.0, 'f', 0) << " | " << QString::number(reloadRise / loadedBytes, 'f', 2) << " | "
            << load << " |\n";
        out.flush();
    }
    if (qEnvironmentVariableIsSet("BENCH_POSTGRESQL"))
        return postgresRun(sizes, out);
    return 0;
}
