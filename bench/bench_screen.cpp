// The screen with many orders: from leaving the branch panel to the first painted rows of the
// order grid, to the list open and to a painted order grid, a walk through every order on the
// order page, and one row change on the items page, each beside the same server call made
// alone. Prints tables for docs/performance.md.
//
//   bench_screen [FOLDER] [ORDERS_PER_BRANCH...]   (default: 1000 10000 100000)
//   BENCH_DB_URL=postgresql://... bench_screen FOLDER ORDERS_PER_BRANCH
//       (the server on that database, made before by appserver --create-only; the size names
//       the row only)
//
// The panel is left ten times on one server: the first call is the first of a connection
// the server has just opened, the others come on the connection its pool keeps (a prepared
// statement changes its plan from its sixth run on).
//
// The walk visits every order one move at a time (about 0.1 ms a move): past 100,000 orders it
// is not run, since a move costs the same at every size.

#include "BenchSupport.h"
#include "wire/JsonRpc.h"
#include "wire/PacketCodec.h"

#include "runtime/Application.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "services/Consiste.h"
#include "DataSource.h"
#include "grid/DBGrid.h"
#include "DeliveryService.h"
#include "services/QtInteraction.h"
#include "Field.h"
#include "LocalDemoDatabase.h"
#include "controls/MaskEdit.h"
#include "remote/Netconnection.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "Settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" void IniProc();

namespace {

/// No person watches a benchmark: a message box would wait forever, so it ends the run instead.
class NobodyThere : public TQtInteraction {
public:
    void showError(QWidget*, const QString& text) override
    {
        fprintf(stderr, "error: %s\n", qPrintable(text));
        std::exit(1);
    }
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

/// Notes when the order grid first finished painting a frame with rows in it, counted from a
/// start the caller sets: the paint is run inside the filter so that the time taken is the
/// end of the painting, not its start.
class FirstPaintedRows : public QObject {
public:
    FirstPaintedRows(QAbstractItemView* grid, QElapsedTimer* clock)
        : m_grid(grid)
        , m_clock(clock)
    {
        grid->viewport()->installEventFilter(this);
    }
    void restart() { m_ms = -1; }
    double ms() const { return m_ms; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_ms >= 0 || !m_grid->model() || m_grid->model()->rowCount() == 0)
            return false;
        static_cast<QObject*>(watched)->event(event);
        m_ms = double(m_clock->nsecsElapsed()) / 1e6;
        return true;
    }

private:
    QAbstractItemView* m_grid;
    QElapsedTimer* m_clock;
    double m_ms = -1;
};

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

    TSettings::setFilePath(QDir(folder).filePath(QStringLiteral("bench.ini")));
    const QString local = QDir(folder).filePath(QStringLiteral("local.sqlite"));
    LocalDb::createLocalDemoDatabase(QStringLiteral("QSQLITE"), local);
    TSettings::setValue(QLatin1String(TSettings::Key::DatabaseName), local);
    TSettings::setValue(QLatin1String(TSettings::Key::LocaleName), QStringLiteral("pt_BR"));

    NobodyThere nobody;
    TInteraction::install(&nobody);
    QMainWindow main;
    auto* mdi = new QMdiArea(&main);
    main.setCentralWidget(mdi);
    main.resize(1024, 700);
    TApplication application(&main, mdi);
    main.show();
    main.activateWindow();
    if (!QTest::qWaitForWindowActive(&main)) {
        fprintf(stderr, "the main window did not become active\n");
        return 1;
    }

    int calls = 0;
    DeliveryService::setCallObserver([&](const QString& method, const QStringList& arguments) {
        ++calls;
        Q_UNUSED(method);
        Q_UNUSED(arguments);
    });

    QTextStream out(stdout);
    const QString dbUrl = qEnvironmentVariable("BENCH_DB_URL");
    out << "| orders of the branch | first painted rows, 1st call (ms) | 10th call (ms) | calls 1-10: median (range) (ms) | leave panel to list open (ms) | leave panel to painted grid (ms) | getDelivery alone (ms) | walk through every order (ms) | calls during the walk | row change on the items page (ms) | getItens alone (ms) | peak resident memory / packet bytes: 1st leave | the other leaves | machine |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    out.flush();
    for (int perBranch : sizes) {
        BenchServer server;
        if (dbUrl.isEmpty() ? !server.start(folder, perBranch * 4) : !server.startOn(dbUrl)) {
            fprintf(stderr, "%s\n", qPrintable(server.error()));
            return 1;
        }
        TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
        TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), server.port());
        IniProc();
        TfrmConsDelivery* screen = frmConsDelivery;
        screen->medCdFilial->SetText(QStringLiteral("0001"));
        screen->MdiWindow()->showMaximized();
        main.activateWindow();
        if (!QTest::qWaitForWindowActive(&main))
            return 1;

        QElapsedTimer sinceLeaving;
        FirstPaintedRows firstRows(screen->dbgPadrao, &sinceLeaving);
        double openedMs = -1;
        const TDataSet::DataSetEvent screenAfterOpen = screen->cdsDelivery->AfterOpen;
        screen->cdsDelivery->AfterOpen = [&](TDataSet* dataSet) {
            if (screenAfterOpen)
                screenAfterOpen(dataSet);
            openedMs = double(sinceLeaving.nsecsElapsed()) / 1e6;
        };
        std::vector<double> firstPainted;
        std::vector<double> opened;
        // Each leave's peak resident memory (VmHWM) above what the process held with the list
        // closed; the first leave of a process also makes what the grid keeps for its rows.
        std::vector<double> peaks;
        calls = 0;
        constexpr int leaves = 10;
        const double leave = medianMs(leaves, [&] {
            screen->medCdFilial->setFocus(); // entering the panel closes the list
            if (!QTest::qWaitFor([&] { return screen->medCdFilial->hasFocus(); }, 2000))
                std::exit(1);
            firstRows.restart();
            openedMs = -1;
            malloc_trim(0);
            resetPeakRss();
            const double resident = statusBytes("VmRSS:");
            sinceLeaving.start();
            screen->dbgPadrao->setFocus(); // leaves the panel: validate, load, pages
            screen->dbgPadrao->viewport()->repaint();
            firstPainted.push_back(firstRows.ms());
            opened.push_back(openedMs);
            peaks.push_back(statusBytes("VmHWM:") - resident);
        });
        screen->cdsDelivery->AfterOpen = screenAfterOpen;
        if (calls != leaves) {
            fprintf(stderr, "leaving the panel made %d calls in %d runs: the focus did not move\n", calls, leaves);
            return 1;
        }
        const int orders = screen->cdsDelivery->RecordCount();
        RawRpcClient raw(server.port());
        const double packetBytes = double(raw.call(Wire::Rpc::requestText(1, QLatin1String(DeliveryService::getDelivery),
                                                                          DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001")))));
        const double alone = medianMs(5, [&] {
            CheckResultServ(screen->netDelivery->AppServer().call(QLatin1String(DeliveryService::getDelivery),
                                                                  DeliveryService::unfilteredDeliveryArguments(QStringLiteral("0001"))),
                            true, 0);
        });

        calls = 0;
        const bool walked = orders <= 100000;
        const double walk = walked ? medianMs(1, [&] {
            screen->cdsDelivery->First();
            while (!screen->cdsDelivery->Eof())
                screen->cdsDelivery->Next();
        })
                                   : 0.0;
        const int walkCalls = calls;

        screen->cdsDelivery->First();
        screen->mnuItensdoPedido->Click();
        const double rowChange = medianMs(9, [&] {
            screen->cdsDelivery->Next();
            screen->dbgItens->viewport()->repaint();
        });
        const QString order = screen->cdsDeliveryNRSEQVENDAPV->AsString();
        const double itemsAlone = medianMs(9, [&] {
            CheckResultServ(screen->netDelivery->AppServer().call(QLatin1String(DeliveryService::getItens),
                                                                  {QStringLiteral("0001"), order}),
                            true, 0);
        });

        const auto [fewest, most] = std::minmax_element(firstPainted.begin(), firstPainted.end());
        out << "| " << orders << " | " << QString::number(firstPainted.front(), 'f', 1) << " | " << QString::number(firstPainted.back(), 'f', 1)
            << " | " << QString::number(median(firstPainted), 'f', 1) << " (" << QString::number(*fewest, 'f', 1) << "-"
            << QString::number(*most, 'f', 1) << ") | " << QString::number(median(opened), 'f', 1)
            << " | " << QString::number(leave, 'f', 1) << " | " << QString::number(alone, 'f', 1) << " | "
            << (walked ? QString::number(walk, 'f', 1) : QStringLiteral("not run")) << " | "
            << (walked ? QString::number(walkCalls) : QStringLiteral("-")) << " | " << QString::number(rowChange, 'f', 2) << " | "
            << QString::number(itemsAlone, 'f', 2) << " | " << QString::number(peaks.front() / packetBytes, 'f', 2) << " | "
            << QString::number(median(std::vector<double>(peaks.begin() + 1, peaks.end())) / packetBytes, 'f', 2) << " ("
            << QString::number(*std::min_element(peaks.begin() + 1, peaks.end()) / packetBytes, 'f', 2) << "-"
            << QString::number(*std::max_element(peaks.begin() + 1, peaks.end()) / packetBytes, 'f', 2) << ") | "
            << machineLoad() << " |\n";
        out.flush();
        screen->Close();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}
