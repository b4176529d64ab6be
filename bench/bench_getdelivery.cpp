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
//   BENCH_POSTGRESQL=1 bench_getdelivery ...   (then the same on PostgreSQL, floors through libpq row by row)
//   BENCH_ONLY=postgresql BENCH_POSTGRESQL=1 ...   (PostgreSQL alone)
//   BENCH_PG_URL='postgresql://postgres@localhost:PORT/delivery%1?host=DIR' ...   (databases that hold the demo)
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
#include "PostgresListFloor.h"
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
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <cstring>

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
    const std::string& request() const { return m_request; }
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

/// The same on PostgreSQL: a private cluster with the demo (or BENCH_PG_URL's databases), the
/// floors run the server's statement as the server runs it (PostgresListFloor).
int postgresRun(const QList<int>& sizes, QTextStream& out)
{
    // BENCH_PG_URL: a database URL with %1 for the orders per branch, whose databases already
    // hold the demo of four branches of that size (its creation is not what is measured).
    const QString given = qEnvironmentVariable("BENCH_PG_URL");
    PostgresCluster cluster;
    if (given.isEmpty() && (!PostgresCluster::binariesPresent() || !cluster.start())) {
        fprintf(stderr, "PostgreSQL: %s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    out << "\n| orders of the branch (PostgreSQL) | libpq SELECT, row by row (ms) | the same, writing the answer's bytes (ms) "
           "| libpq SELECT, whole result, for reference (ms) | raw HTTP call, body read (ms) | getDelivery to open cdsDelivery (ms) "
           "| raw HTTP / row by row, writing | raw HTTP / libpq row by row | whole call / row by row, writing | whole call / raw HTTP "
           "| rounds | machine |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    out.flush();
    for (int perBranch : sizes) {
        QString url = given.arg(perBranch);
        if (given.isEmpty()) {
            const QString name = QStringLiteral("delivery%1").arg(perBranch);
            if (!cluster.createDatabase(name)) {
                fprintf(stderr, "%s\n", qPrintable(cluster.errorString()));
                return 1;
            }
            url = cluster.url(name);
            QProcess::execute(appserverProgram(), {QStringLiteral("--db"), url, QStringLiteral("--create-only"),
                                                   QStringLiteral("--demo-orders"), QString::number(perBranch * 4)});
        }
        // postgresql://USER@localhost:PORT/NAME?host=SOCKETDIR, as libpq's key=value text.
        const QUrl parsed(url);
        const std::string info = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                     .arg(QUrlQuery(parsed).queryItemValue(QStringLiteral("host")))
                                     .arg(parsed.port())
                                     .arg(parsed.userName(), parsed.path().mid(1))
                                     .toStdString();
        PostgresListFloor floor(info, unfilteredOrderList(ServerDb::Dialect::PostgreSQL));
        if (!floor.isOk()) {
            fprintf(stderr, "PostgreSQL: no connection to %s\n", info.c_str());
            return 1;
        }
        BenchServer server;
        if (!server.startOn(url)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        CallBench bench(server.port());
        // The answer's bytes, for the floor to write: one call before the rounds.
        const std::string body = answerBody(server.port(), bench.request());
        int rows = floor.rowByRow();
        int wholeRows = 0, writingRows = 0;
        Rounds rounds;
        const int floorMeasure = rounds.add([&] { rows = floor.rowByRow(); });
        const int writingMeasure = rounds.add([&] { writingRows = floor.rowByRowWriting(body, rows); });
        const int wholeMeasure = rounds.add([&] { wholeRows = floor.wholeResult(); });
        const int rawMeasure = rounds.add([&] { bench.raw(); });
        const int callMeasure = rounds.add([&] { bench.call(); });
        const int roundCount = roundsFor(perBranch);
        rounds.run(roundCount);
        const QString load = machineLoad();
        if (bench.loaded() != rows || wholeRows != rows || writingRows != rows || bench.bodyBytes() != body.size()) {
            fprintf(stderr, "row counts differ: %d loaded, %d row by row, %d writing, %d whole; body %zu against %zu\n", bench.loaded(), rows,
                    writingRows, wholeRows, bench.bodyBytes(), body.size());
            return 1;
        }
        out << "| " << rows << " | " << QString::number(rounds.median(floorMeasure), 'f', 1) << " | "
            << QString::number(rounds.median(writingMeasure), 'f', 1) << " | " << QString::number(rounds.median(wholeMeasure), 'f', 1)
            << " | " << QString::number(rounds.median(rawMeasure), 'f', 1) << " | " << QString::number(rounds.median(callMeasure), 'f', 1)
            << " | " << rounds.ratio(rawMeasure, writingMeasure) << " | " << rounds.ratio(rawMeasure, floorMeasure) << " | "
            << rounds.ratio(callMeasure, writingMeasure) << " | " << rounds.ratio(callMeasure, rawMeasure) << " | " << roundCount << " | "
            << load << " |\n";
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
    // BENCH_ONLY=postgresql: the PostgreSQL rows alone.
    const bool sqlite = qEnvironmentVariable("BENCH_ONLY").compare(QLatin1String("postgresql"), Qt::CaseInsensitive) != 0;
    for (int perBranch : sqlite ? sizes : QList<int>()) {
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
