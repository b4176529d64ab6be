// getDelivery with the orders' values (ComValores "S") against the same list without them, on
// SQLite and on PostgreSQL, in interleaved rounds (each round runs every measure once): the raw
// HTTP call with its body read, and the whole call to an open data set (the screen's
// cdsDelivery with values, a data set of the eight plain columns without). Times are medians
// over the rounds, ratios the median of each round's ratio with its range. Prints a table for
// docs/performance.md.
//
//   bench_order_values [FOLDER] [ORDERS_PER_BRANCH...]   (default: 1000 10000 100000)
//   BENCH_POSTGRESQL=1 bench_order_values ...   (PostgreSQL only, on a private cluster)
//   BENCH_ROUNDS=15 bench_order_values ...   (more rounds than the seven or nine)

#include "BenchSupport.h"

#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "DeliveryService.h"
#include "Field.h"
#include "PostgresCluster.h"
#include "Settings.h"
#include "contract/DeliveryContract.h"
#include "remote/Netconnection.h"
#include "runtime/Application.h"
#include "wire/JsonRpc.h"
#include "wire/PacketCodec.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdio>

namespace {

const QStringList plainList = {"0001", "PFC", "", "T", "", "T"};
const QStringList valuedList = {"0001", "PFC", "", "T", "", "T", "", "", "S"};

/// The four measures of one server: each list raw and loaded.
class ValuesBench {
public:
    explicit ValuesBench(int port)
        : m_raw(port)
        , m_plainRequest(Wire::Rpc::requestText(1, QLatin1String(DeliveryService::getDelivery), plainList))
        , m_valuedRequest(Wire::Rpc::requestText(1, QLatin1String(DeliveryService::getDelivery), valuedList))
        , m_plainSet(new TClientDataSet(&m_screen))
    {
        TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
        TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), port);
        TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 600000);
        m_screen.netDelivery->Open();
        m_plainSet->setObjectName(QStringLiteral("cdsPlain"));
        for (const TPacketField& field : Contract::packetFields(DeliveryContract::getDelivery, Contract::AskedColumns::LeftOut))
            new TField(m_plainSet, field.name, field.type, field.size);
    }

    void rawPlain() { m_plainBytes = m_raw.call(m_plainRequest); }
    void rawValued() { m_valuedBytes = m_raw.call(m_valuedRequest); }
    void loadPlain() { load(m_plainSet, plainList); }
    void loadValued() { load(m_screen.cdsDelivery, valuedList); }
    int loaded() const { return m_screen.cdsDelivery->RecordCount(); }
    int loadedPlain() const { return m_plainSet->RecordCount(); }
    size_t plainBytes() const { return m_plainBytes; }
    size_t valuedBytes() const { return m_valuedBytes; }

private:
    void load(TClientDataSet* target, const QStringList& arguments)
    {
        DeliveryService::Call(m_screen.netDelivery, QLatin1String(DeliveryService::getDelivery), [&] { return arguments; }, target);
    }

    RawRpcClient m_raw;
    std::string m_plainRequest;
    std::string m_valuedRequest;
    TfrmConsDelivery m_screen;
    TClientDataSet* m_plainSet;
    size_t m_plainBytes = 0;
    size_t m_valuedBytes = 0;
};

int roundsFor(int orders)
{
    return std::max(qEnvironmentVariableIntValue("BENCH_ROUNDS"), orders > 500000 ? 7 : 9);
}

/// Runs the rounds on a started server and prints one row; false when the lists disagree.
bool measure(const QString& database, int port, QTextStream& out)
{
    ValuesBench bench(port);
    Rounds rounds;
    const int rawPlain = rounds.add([&] { bench.rawPlain(); });
    const int rawValued = rounds.add([&] { bench.rawValued(); });
    const int loadPlain = rounds.add([&] { bench.loadPlain(); });
    const int loadValued = rounds.add([&] { bench.loadValued(); });
    // A first call of each warms the caches alike before the counted rounds.
    bench.loadPlain();
    bench.loadValued();
    const int orders = bench.loaded();
    rounds.run(roundsFor(orders));
    const QString load = machineLoad();
    if (bench.loadedPlain() != orders) {
        fprintf(stderr, "row counts differ: %d with values, %d without\n", orders, bench.loadedPlain());
        return false;
    }
    const auto ms = [&](int measure) { return QString::number(rounds.median(measure), 'f', 1); };
    const auto range = [&](int measure) {
        return QStringLiteral("%1-%2").arg(rounds.least(measure), 0, 'f', 1).arg(rounds.most(measure), 0, 'f', 1);
    };
    out << "| " << database << " | " << orders << " | " << ms(rawPlain) << " (" << range(rawPlain) << ") | " << ms(rawValued) << " ("
        << range(rawValued) << ") | " << rounds.ratio(rawValued, rawPlain) << " | " << ms(loadPlain) << " (" << range(loadPlain)
        << ") | " << ms(loadValued) << " (" << range(loadValued) << ") | " << rounds.ratio(loadValued, loadPlain) << " | "
        << QString::number(double(bench.valuedBytes()) / double(bench.plainBytes()), 'f', 3) << " | " << roundsFor(orders) << " | "
        << load << " |\n";
    out.flush();
    return true;
}

int sqliteRun(const QString& folder, const QList<int>& sizes, QTextStream& out)
{
    for (int perBranch : sizes) {
        // The demo spreads its orders over its four branches; a file made before the values'
        // index gets it (and its statistics) from the server.
        const QString file = QDir(folder).filePath(QStringLiteral("server-%1.sqlite").arg(perBranch * 4));
        if (!QFileInfo::exists(file)
            && runChild(appserverProgram(), {QStringLiteral("--db"), QStringLiteral("sqlite:") + file, QStringLiteral("--create-only"),
                                             QStringLiteral("--demo-orders"), QString::number(perBranch * 4)})
                != 0) {
            fprintf(stderr, "demo creation failed\n");
            return 1;
        }
        BenchServer server;
        if (!server.startOn(QStringLiteral("sqlite:") + file, {}, {QStringLiteral("--add-indexes")})) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        if (!measure(QStringLiteral("SQLite"), server.port(), out))
            return 1;
    }
    return 0;
}

int postgresRun(const QList<int>& sizes, QTextStream& out)
{
    PostgresCluster cluster;
    if (!PostgresCluster::binariesPresent() || !cluster.start()) {
        fprintf(stderr, "PostgreSQL: %s\n", qPrintable(cluster.errorString()));
        return 1;
    }
    for (int perBranch : sizes) {
        const QString name = QStringLiteral("delivery%1").arg(perBranch);
        if (!cluster.createDatabase(name)) {
            fprintf(stderr, "%s\n", qPrintable(cluster.errorString()));
            return 1;
        }
        const QString url = cluster.url(name);
        if (runChild(appserverProgram(), {QStringLiteral("--db"), url, QStringLiteral("--create-only"), QStringLiteral("--demo-orders"),
                                          QString::number(perBranch * 4)})
            != 0) {
            fprintf(stderr, "demo creation failed\n");
            return 1;
        }
        BenchServer server;
        if (!server.startOn(url)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        if (!measure(QStringLiteral("PostgreSQL"), server.port(), out))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); // as the server runs SQLite
    Wire::pinLocalTimeZone();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    const BenchArguments arguments = benchArguments(app.arguments(), scratch.path());

    QMainWindow main;
    auto* mdi = new QMdiArea(&main);
    main.setCentralWidget(mdi);
    TApplication application(&main, mdi);
    TSettings::setFilePath(QDir(arguments.folder).filePath(QStringLiteral("bench.ini")));

    QTextStream out(stdout);
    out << "| database | orders of the branch | raw HTTP, without values (ms, range) | raw HTTP, with values (ms, range) "
           "| raw: with / without | to an open data set, without values (ms, range) | to an open data set, with values (ms, range) "
           "| loaded: with / without | answer bytes: with / without | rounds | machine |\n";
    out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    out.flush();
    if (qEnvironmentVariableIsSet("BENCH_POSTGRESQL"))
        return postgresRun(arguments.ordersPerBranch, out);
    return sqliteRun(arguments.folder, arguments.ordersPerBranch, out);
}
