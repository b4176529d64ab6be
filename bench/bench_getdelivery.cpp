// getDelivery of one branch, from the call to an open cdsDelivery, against its real floors
// measured in the same run: the same SELECT through SQLite's C API on the same file, and the
// raw HTTP call with its body read; the QtSql SELECT stays beside them for reference. Also the
// memory the loaded rows take against the packet's bytes. Prints a table for
// docs/performance.md.
//
//   bench_getdelivery [FOLDER] [ORDERS_PER_BRANCH...]   (default: 1000 10000 100000)
//   BENCH_APPSERVER=/path/to/appserver bench_getdelivery ...   (another server build)

#include "BenchSupport.h"

#include "Application.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "DeliveryService.h"
#include "Netconnection.h"
#include "JsonRpc.h"
#include "Settings.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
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
           "| loaded bytes per row | loaded / packet | client peak RSS (MiB) |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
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
                q.prepare(QLatin1String(deliverySelectSqlite));
                for (const char* v : {"0001", "P", "F", "C"})
                    q.addBindValue(QLatin1String(v));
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

        const std::string request = Wire::Rpc::requestText(1, QLatin1String(DeliveryService::getDelivery),
                                                           DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001")));
        size_t bodyBytes = 0;
        double raw = 0;
        {
            RawRpcClient client(server.port());
            raw = medianMs(runs, [&] { bodyBytes = client.call(request).size(); });
        }

        TfrmConsDelivery screen;
        TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
        TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), server.port());
        screen.netDelivery->Open();
        auto load = [&] {
            DeliveryService::Call(screen.netDelivery, QLatin1String(DeliveryService::getDelivery),
                                  [] { return DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001")); },
                                  screen.cdsDelivery);
        };
        const double call = medianMs(runs, load);
        const int loaded = screen.cdsDelivery->RecordCount();
        if (loaded != orders || floorRows != orders) {
            fprintf(stderr, "row counts differ: %d loaded, %d by the C API, %d in the table\n", loaded, floorRows, orders);
            return 1;
        }
        // What the loaded rows hold once the call is over (body and packet gone).
        screen.cdsDelivery->Close();
        malloc_trim(0);
        const size_t before = heapInUse();
        load();
        const double loadedPerRow = double(heapInUse() - before) / orders;
        const double packetPerRow = double(bodyBytes) / orders;

        out << "| " << orders << " | " << QString::number(floor, 'f', 1) << " | " << QString::number(qtsql, 'f', 1) << " | "
            << QString::number(raw, 'f', 1) << " | " << QString::number(call, 'f', 1) << " | "
            << QString::number(call / floor, 'f', 2) << " | " << QString::number(call / raw, 'f', 2) << " | "
            << QString::number(packetPerRow, 'f', 0) << " | " << QString::number(loadedPerRow, 'f', 0) << " | "
            << QString::number(loadedPerRow / packetPerRow, 'f', 2) << " | " << QString::number(peakRssMiB(), 'f', 0) << " |\n";
        out.flush();
        screen.cdsDelivery->Close();
    }
    return 0;
}
