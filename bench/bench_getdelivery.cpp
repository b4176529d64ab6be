// getDelivery of one branch, from the call to an open cdsDelivery, against the same SELECT run
// directly on the same SQLite file. Prints a table for docs/performance.md.
//
//   bench_getdelivery [FOLDER] [ORDERS_PER_BRANCH...]   (default: 1000 10000 100000)

#include "BenchSupport.h"

#include "Application.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "DeliveryService.h"
#include "Netconnection.h"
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

namespace {

// The statement the server runs for an unfiltered list, on SQLite.
const char* deliverySelect =
    "SELECT P.IDSITUVENDPV, P.NRSEQVENDAPV, P.DTVENDAPV, P.CDLOJA, CL.NMRAZSOCCLIE, CO.NMCONSUMIDOR, "
    "OP.NMOPERADOR, P.DSOBSVENDAPV "
    "FROM PREVENDA P "
    "LEFT JOIN CLIENTE CL ON CL.CDCLIENTE = P.CDCLIENTE "
    "LEFT JOIN CONSUMIDOR CO ON CO.CDCLIENTE = P.CDCLIENTE AND CO.CDCONSUMIDOR = P.CDCONSUMIDOR "
    "LEFT JOIN OPERADOR OP ON OP.CDOPERADOR = P.CDOPERADOR "
    "WHERE P.CDFILIAL = ? AND P.IDDELIVERY = 'S' AND P.IDSITUVENDPV IN (?, ?, ?) "
    "ORDER BY P.DTVENDAPV DESC, P.NRSEQVENDAPV DESC";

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
    out << "| orders of the branch | direct SELECT (ms) | getDelivery to open cdsDelivery (ms) | ratio | client peak RSS (MiB) |\n";
    out << "|---:|---:|---:|---:|---:|\n";
    out.flush();
    for (int perBranch : sizes) {
        // The demo spreads its orders over its four branches.
        BenchServer server;
        if (!server.start(folder, perBranch * 4)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        const int orders = branchOrders(server.database());

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        db.setDatabaseName(server.database());
        db.open();
        std::vector<QVariant> rows;
        const double direct = medianMs(5, [&] {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QLatin1String(deliverySelect));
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

        TfrmConsDelivery screen;
        TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
        TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), server.port());
        screen.netDelivery->Open();
        int loaded = 0;
        const double call = medianMs(5, [&] {
            DeliveryService::Call(screen.netDelivery, QLatin1String(DeliveryService::getDelivery),
                                  [] { return DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001")); },
                                  screen.cdsDelivery);
            loaded = screen.cdsDelivery->RecordCount();
        });
        if (loaded != orders || int(rows.size()) != orders * 8) {
            fprintf(stderr, "row counts differ: %d loaded, %zu direct, %d in the table\n", loaded, rows.size() / 8, orders);
            return 1;
        }
        out << "| " << orders << " | " << QString::number(direct, 'f', 1) << " | " << QString::number(call, 'f', 1) << " | "
            << QString::number(call / direct, 'f', 2) << " | " << QString::number(peakRssMiB(), 'f', 0) << " |\n";
        out.flush();
        screen.cdsDelivery->Close();
        db.close();
        QSqlDatabase::removeDatabase(QStringLiteral("direct"));
    }
    return 0;
}
