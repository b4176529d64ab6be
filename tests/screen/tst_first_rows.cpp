// A long order list shows its first rows while the rest still arrives: painted under the busy
// indicator before the list opens, with the list's events run once, when the whole list is in;
// and a load that fails leaves no such rows behind. Against a real application server.

#include "BranchPanel.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "CloseScreen.h"
#include "DeliveryHarness.h"
#include "Field.h"
#include "ScriptedInteraction.h"
#include "Settings.h"
#include "grid/DBGrid.h"
#include "runtime/Showavi.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QtTest>

extern "C" void IniProc();

namespace {

constexpr int ordersPerBranch = 1000;

/// What the order grid showed each time it painted rows that the order list did not hold yet.
struct PreviewPaint {
    int rows = 0;
    bool busyIndicatorUp = false;
    bool listOpen = false;
    int listRows = 0; // the rows the list itself held meanwhile
    int opensSoFar = 0;
    int sortedBySection = -1; // the title that shows a sort
    int topRow = -1; // the row at the top of the grid
    QStringList firstRows; // the texts of the first rows, as painted
};

class PaintWatcher : public QObject {
public:
    PaintWatcher(TfrmConsDelivery* screen, const int* opens)
        : m_screen(screen)
        , m_opens(opens)
    {
        screen->dbgPadrao->viewport()->installEventFilter(this);
    }
    QList<PreviewPaint> paints;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        TClientDataSet* orders = m_screen->cdsDelivery;
        if (event->type() != QEvent::Paint || !orders->Previewing())
            return false;
        PreviewPaint paint;
        paint.rows = m_screen->dbgPadrao->model()->rowCount();
        paint.busyIndicatorUp = ShowAviVisible();
        paint.listOpen = orders->Active();
        paint.listRows = orders->RecordCount();
        paint.opensSoFar = *m_opens;
        paint.sortedBySection = m_screen->dbgPadrao->horizontalHeader()->sortIndicatorSection();
        paint.topRow = m_screen->dbgPadrao->rowAt(0);
        paint.firstRows = firstRows(m_screen);
        paints.append(paint);
        return false;
    }

public:
    static QStringList firstRows(TfrmConsDelivery* screen)
    {
        TDBGrid* grid = screen->dbgPadrao;
        QStringList rows;
        for (int row = 0; row < 3; ++row) {
            QStringList cells;
            for (int column = 0; column < grid->Columns().size(); ++column)
                cells.append(grid->CellText(row, column));
            rows.append(cells.join(QLatin1Char('|')));
        }
        return rows;
    }

private:
    TfrmConsDelivery* m_screen;
    const int* m_opens;
};

} // namespace

class FirstRowsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstRowsArePaintedBeforeTheListOpens();
    void failedLoadLeavesNoFirstRowsBehind();
    void reloadByTheTimerKeepsTheShownRowsUntilItIsIn();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    /// Counts the list's opens and row changes from now on, the screen's own handlers kept.
    void countListEvents();

    std::unique_ptr<DeliveryHarness> m_harness;
    int m_opens = 0;
    int m_rowChanges = 0;
};

void FirstRowsTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(4 * ordersPerBranch), qPrintable(m_harness->error()));
    IniProc();
    QVERIFY(frmConsDelivery);
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
}

void FirstRowsTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

void FirstRowsTest::countListEvents()
{
    m_opens = 0;
    m_rowChanges = 0;
    TClientDataSet* orders = screen()->cdsDelivery;
    orders->AfterOpen = [this, open = orders->AfterOpen](TDataSet* dataSet) {
        ++m_opens;
        if (open)
            open(dataSet);
    };
    orders->AfterScroll = [this, scroll = orders->AfterScroll](TDataSet* dataSet) {
        ++m_rowChanges;
        if (scroll)
            scroll(dataSet);
    };
}

void FirstRowsTest::firstRowsArePaintedBeforeTheListOpens()
{
    countListEvents();
    PaintWatcher watcher(screen(), &m_opens);

    loadBranchInActiveWindow(QStringLiteral("1"));
    QCOMPARE(m_harness->person().errors, QStringList());
    QVERIFY(screen()->cdsDelivery->RecordCount() > 500); // the branch's delivery orders
    QVERIFY2(!watcher.paints.isEmpty(), "no rows were painted before the list opened");
    const PreviewPaint& first = watcher.paints.first();
    QCOMPARE(first.rows, 100);
    QVERIFY(first.busyIndicatorUp);
    QVERIFY(!first.listOpen);
    QCOMPARE(first.opensSoFar, 0);
    // The rows painted first are the first rows of the list that opened.
    QCOMPARE(first.firstRows, PaintWatcher::firstRows(screen()));
    QVERIFY(first.firstRows.first().contains(QStringLiteral("0000"))); // an order number
    QCOMPARE(m_opens, 1);
    QCOMPARE(m_rowChanges, 1);
    QVERIFY(!screen()->cdsDelivery->Previewing());
    QCOMPARE(screen()->dbgPadrao->model()->rowCount(), screen()->cdsDelivery->RecordCount());

    // The refresh (F5) over the open list, sorted by client and scrolled down, keeps the user's
    // place as the timer's reload does: no first rows in the server's order over the sorted list
    // while the new one arrives, and then the same sort, the same order and the focus.
    TClientDataSet* orders = screen()->cdsDelivery;
    orders->SortBy(screen()->cdsDeliveryNMRAZSOCCLIE);
    orders->MoveTo(400);
    QTRY_VERIFY(screen()->dbgPadrao->rowAt(0) > 300);
    const QString current = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    const int rows = orders->RecordCount();
    watcher.paints.clear();
    m_opens = 0;
    screen()->dbgPadrao->setFocus();
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    QTest::keyClick(screen()->dbgPadrao, Qt::Key_F5);
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(watcher.paints.size(), 0);
    QCOMPARE(m_opens, 1);
    QCOMPARE(orders->RecordCount(), rows);
    QCOMPARE(orders->SortField(), screen()->cdsDeliveryNMRAZSOCCLIE);
    QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), current);
    QVERIFY(screen()->dbgPadrao->hasFocus());
    QCOMPARE(ShowAviDepth(), 0);
}

void FirstRowsTest::failedLoadLeavesNoFirstRowsBehind()
{
    loadBranchInActiveWindow(QStringLiteral("1"));
    QCOMPARE(m_harness->person().errors, QStringList());
    // The next list passes what the client may hold once its first rows are in (rows of nine
    // columns, the orders' values among them: the first hundred fit in half of it, the list not).
    TSettings::setValue(QLatin1String(TSettings::Key::MaxAnswerBytes), 192 * 1024);
    PaintWatcher watcher(screen(), &m_opens);
    // Behind the message the grid shows the list as it stands, not the failed load's rows.
    int gridRowsBehindTheMessage = -1;
    int listRowsBehindTheMessage = -1;
    bool previewBehindTheMessage = true;
    m_harness->person().onError = [&](const QString&) {
        previewBehindTheMessage = screen()->cdsDelivery->Previewing();
        gridRowsBehindTheMessage = screen()->dbgPadrao->model()->rowCount();
        listRowsBehindTheMessage = screen()->cdsDelivery->RecordCount();
    };
    loadBranch(QStringLiteral("2"));
    TSettings::remove(QLatin1String(TSettings::Key::MaxAnswerBytes));
    QCOMPARE(m_harness->person().errors.size(), 1);
    QVERIFY2(m_harness->person().errors.first().contains(QStringLiteral("passa do limite")), qPrintable(m_harness->person().errors.first()));
    QVERIFY2(!watcher.paints.isEmpty(), "the first rows were not painted before the load failed");
    QVERIFY(!previewBehindTheMessage);
    QCOMPARE(gridRowsBehindTheMessage, listRowsBehindTheMessage);
    QVERIFY(!screen()->cdsDelivery->Previewing());
    QCOMPARE(screen()->dbgPadrao->model()->rowCount(), screen()->cdsDelivery->RecordCount());
    QCOMPARE(ShowAviDepth(), 0);
}

void FirstRowsTest::reloadByTheTimerKeepsTheShownRowsUntilItIsIn()
{
    loadBranchInActiveWindow(QStringLiteral("1"));
    TClientDataSet* orders = screen()->cdsDelivery;
    orders->SortBy(screen()->cdsDeliveryNMRAZSOCCLIE);
    orders->MoveTo(40);
    const QString current = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    PaintWatcher watcher(screen(), &m_opens);
    screen()->dbgPadrao->setFocus(); // out of any edit, so that the timer's reload runs
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    QTest::qWait(3100); // and no key pressed lately
    QVERIFY(screen()->RefreshOnTimer());
    QCOMPARE(m_harness->person().errors, QStringList());
    // No first rows in the server's order over the user's sorted list, in place of the row they are on.
    QCOMPARE(watcher.paints.size(), 0);
    QCOMPARE(orders->SortField(), screen()->cdsDeliveryNMRAZSOCCLIE);
    QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), current);
}

QTEST_MAIN(FirstRowsTest)
#include "tst_first_rows.moc"
