// The screen keeps itself true where its plain design would not: a refused branch code is
// refused once, a code reached by the keyboard is typed over, a detail that cannot be fetched
// leaves its page empty, the record commands follow the rows shown, the filter's confirm is
// whole, and F5 keeps the user's place. Real key presses and clicks on the real widgets,
// against a real application server whose database is made to fail for chosen orders.

#include "BranchPanel.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "CloseScreen.h"
#include "controls/ButtonFlat.h"
#include "controls/DBControls.h"
#include "controls/MaskEdit.h"
#include "controls/Pagecontrol98.h"
#include "DeliveryHarness.h"
#include "Field.h"
#include "FilterScreen.h"
#include "grid/DBGrid.h"
#include "runtime/Interaction.h"
#include "ScriptedInteraction.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

// Runs Qt Test cases against one open delivery screen. For each case, init starts a new harness
// with its own server and main window and opens the screen through IniProc; cleanup closes the
// screen before the harness goes. A case loads a branch, changes the server's database through a
// second connection where it needs to, then empties the recorded calls with takeCalls just before
// the action it measures. After the action it compares the calls, the errors the scripted person
// was shown, and the state of the datasets, grids and buttons. Database changes stay unseen by the
// screen until its next fetch, which is what lets a case prepare a failure or a vanished row under
// a list already loaded.
extern "C" void IniProc();

class ScreenGuardsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedBranchCodeIsRefusedOnce_data();
    void refusedBranchCodeIsRefusedOnce();
    void branchCodeReachedByTheKeyboardIsTypedOver_data();
    void branchCodeReachedByTheKeyboardIsTypedOver();
    void failedDetailFetchLeavesThePageEmpty_data();
    void failedDetailFetchLeavesThePageEmpty();
    void recordCommandsFollowTheRowsShown_data();
    void recordCommandsFollowTheRowsShown();
    void filterConfirmedWhileTheItemsFailIsWhole();
    void refreshKeepsOrderSortAndFocus_data();
    void refreshKeepsOrderSortAndFocus();

private:
    // Reads the global on every call instead of keeping a pointer, because each test opens a new
    // screen.
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    /// Runs a statement on the server's database beside the running server.
    void serverSql(const QString& statement, const QStringList& values = {});
    /// Adds a detail row to an order of branch 0001: a sound one, or one whose value the server
    /// cannot answer with, so that fetching that order's details fails.
    void addDetail(TTabSheet* page, const QString& order, bool broken);
    void removeDetails(TTabSheet* page, const QString& order);
    QString orderAt(int row) const;
    void clickTab(TTabSheet* sheet);
    void clickGridRow(TDBGrid* grid, int row);
    bool detailCommandsEnabled() const;

    // Made in init and reset in cleanup, so no recorded call, error or database change passes from
    // one data row to the next.
    std::unique_ptr<DeliveryHarness> m_harness;
};

void ScreenGuardsTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    // The harness must be started first: its main window and server have to exist when the screen
    // opens.
    IniProc();
    QVERIFY(boDeliveryCriado);
    // Widgets report focus only in the active window, and nearly every test waits on hasFocus().
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
}

void ScreenGuardsTest::cleanup()
{
    // A test that swapped in the real message boxes may have ended early on a failed check.
    // Putting the scripted person back first lets the closing screen get its answers without a
    // user.
    TInteraction::install(&m_harness->person());
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

// Values are bound to the question marks in list order, all as text. A check failing in here ends
// only this function; the calling test runs on, already marked as failed.
void ScreenGuardsTest::serverSql(const QString& statement, const QStringList& values)
{
    {
        // The inner block destroys the query and the database handle before removeDatabase below,
        // which Qt requires: a connection may not be removed while objects still use it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
        db.setDatabaseName(m_harness->serverDatabase());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY2(q.prepare(statement), qPrintable(q.lastError().text()));
        for (const QString& value : values)
            q.addBindValue(value);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        db.close();
    }
    // Frees the name, so that the next call can add a connection called the same.
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
}

void ScreenGuardsTest::addDetail(TTabSheet* page, const QString& order, bool broken)
{
    // SQLite keeps a text that is no number as it is, even in a numeric column, so the insert
    // succeeds and the trouble shows only when the server reads the row.
    const QString value = broken ? QStringLiteral("quebrado") : QStringLiteral("10");
    if (page == screen()->tshItens) {
        // MIN makes the SELECT give exactly one row, with a product that is on file. The sound and
        // the broken item have different sequence numbers, 998 and 999, so one order could hold
        // both.
        serverSql(QStringLiteral("INSERT INTO ITPREVENDA (CDFILIAL, NRSEQVENDAPV, NRSEQITPREV, CDPRODUTO, QTPRODVENDPV, "
                                 "VRUNITVENDPV, VRUNITCLIEPV) SELECT '0001', ?, ?, MIN(CDPRODUTO), ?, 1, 1 FROM PRODUTO"),
                  {order, broken ? QStringLiteral("999") : QStringLiteral("998"), value});
    } else {
        // The movement's number is a letter and the last nine characters of the order: order
        // 0000000123 gives B000000123 when sound and Q000000123 when broken, so rows of different
        // orders or kinds keep apart.
        serverSql(QStringLiteral("INSERT INTO MOVCAIXATMP (CDFILIAL, NRSEQUMOVI2, NRSEQVENDAPV, IDTIPOMOVIVE2, DTHRINCMOV2, "
                                 "CDTIPORECE, VRMOVIVEND2) VALUES ('0001', ?, ?, 'E', '2026-06-30 10:00:00', NULL, ?)"),
                  {(broken ? QStringLiteral("Q") : QStringLiteral("B")) + order.right(9), order, value});
    }
}

void ScreenGuardsTest::removeDetails(TTabSheet* page, const QString& order)
{
    // A table name cannot be a bound value, so it is put into the text from these two constants;
    // the order is bound. Deleting where there are no rows succeeds too.
    const QString table = page == screen()->tshItens ? QStringLiteral("ITPREVENDA") : QStringLiteral("MOVCAIXATMP");
    serverSql(QStringLiteral("DELETE FROM %1 WHERE CDFILIAL = '0001' AND NRSEQVENDAPV = ?").arg(table), {order});
}

QString ScreenGuardsTest::orderAt(int row) const
{
    // The view makes the fields answer for the given row while it lives, and leaves the current
    // record where it was: tests read rows 0 and 1 and then still step from row 0 to row 1.
    TDataSet::RecordView view(screen()->cdsDelivery, row);
    return screen()->cdsDeliveryNRSEQVENDAPV->AsString();
}

void ScreenGuardsTest::clickTab(TTabSheet* sheet)
{
    QTabBar* bar = screen()->pgcPadrao->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(screen()->pgcPadrao->indexOf(sheet)).center());
    // Checked without waiting: the page changes during the click itself. Entering a detail page
    // also fetches the current order's details, so callers empty the recorded calls beforehand
    // when they count them.
    QCOMPARE(screen()->pgcPadrao->ActivePage(), sheet);
}

void ScreenGuardsTest::clickGridRow(TDBGrid* grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    // A row the grid does not have gives an invalid rectangle, so an empty grid stops here instead
    // of being clicked at a meaningless point.
    QVERIFY(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(grid->hasFocus());
}

bool ScreenGuardsTest::detailCommandsEnabled() const
{
    // False means that at least one of the two is off, not necessarily both.
    return screen()->sbtProcurar->isEnabled() && screen()->sbtCopiar->isEnabled();
}

void ScreenGuardsTest::refusedBranchCodeIsRefusedOnce_data()
{
    QTest::addColumn<bool>("byTab");
    QTest::addColumn<int>("answer");
    QTest::newRow("Tab from the notes, Enter") << true << int(Qt::Key_Return);
    QTest::newRow("Tab from the notes, Esc") << true << int(Qt::Key_Escape);
    QTest::newRow("a click, Enter") << false << int(Qt::Key_Return);
}

void ScreenGuardsTest::refusedBranchCodeIsRefusedOnce()
{
    QFETCH(bool, byTab);
    QFETCH(int, answer);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the window coming back after a real message box needs a real display");
    loadBranchInActiveWindow(QStringLiteral("1"));
    TMaskEdit* code = screen()->medCdFilial;
    if (byTab) {
        // Tab from the notes leads into the branch code, so the edit is entered by the keyboard
        // here and by the mouse in the other case.
        QTest::mouseClick(screen()->dbmDelivery->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(screen()->dbmDelivery->hasFocus());
        QTest::keyClick(screen()->dbmDelivery, Qt::Key_Tab);
    } else {
        QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(4, code->height() / 2));
    }
    QTRY_VERIFY(code->hasFocus());
    QTest::keyClicks(code, QStringLiteral("9")); // no such branch, whatever the edit makes of it
    // Loading branch 1 has recorded its own call; emptied here, the list must still be empty after
    // the refusal.
    m_harness->takeCalls();

    // The real message box, answered with a key once it is the active window, as a user does.
    // Should the refusal come again and again, the third answer puts a branch on file in the
    // code first, so that the test ends.
    TInteraction::install(nullptr);
    QStringList shown;
    // Tells a new box from the one already answered while that one is still closing. It turns null
    // when the box is destroyed, so a later box at the same address still counts as new.
    QPointer<QMessageBox> answered;
    // The Tab below does not return while a message box is open. The timer fires inside the box's
    // own event loop and answers from there.
    QTimer answerer;
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A key sent before the box is the active window would not be what a user does, so the
        // answer waits for a later tick.
        if (!box || box == answered || QApplication::activeWindow() != box)
            return;
        answered = box;
        shown.append(box->text());
        if (shown.size() >= 3)
            code->setText(QStringLiteral("0001"));
        QTest::keyClick(box, Qt::Key(answer));
    });
    answerer.start();
    QTest::keyClick(code, Qt::Key_Tab);
    // Settles in one of two ways: a second refusal has come, or the main window is active again
    // with the focus in the code. The answerer runs until then, so that a repeated box is answered
    // and counted.
    QTRY_VERIFY(shown.size() > 1 || (QApplication::activeWindow() == m_harness->mainWindow() && code->hasFocus()));
    answerer.stop();
    TInteraction::install(&m_harness->person());

    QCOMPARE(shown, QStringList{QStringLiteral("Filial não cadastrada.")});
    QVERIFY(code->hasFocus());
    QVERIFY(!code->text().trimmed().isEmpty());
    QCOMPARE(code->selectedText(), code->text()); // typing replaces it
    // The list of branch 1 was open before; it must not stay under a code that was refused.
    QVERIFY(!screen()->cdsDelivery->Active());
    // The refusal costs no recorded server call.
    QCOMPARE(m_harness->calls.size(), 0);
}

void ScreenGuardsTest::branchCodeReachedByTheKeyboardIsTypedOver_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab from the notes") << false;
    QTest::newRow("Shift+Tab from the grid") << true;
}

void ScreenGuardsTest::branchCodeReachedByTheKeyboardIsTypedOver()
{
    QFETCH(bool, backwards);
    loadBranchInActiveWindow(QStringLiteral("1"));
    TMaskEdit* code = screen()->medCdFilial;
    if (backwards) {
        clickGridRow(screen()->dbgPadrao, 0);
        // The focus moves with each press, so the key goes to whichever widget holds it now. Five
        // presses are the limit; if the code is not reached by then, the wait below fails.
        for (int presses = 0; presses < 5 && !code->hasFocus(); ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    } else {
        QTest::mouseClick(screen()->dbmDelivery->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(screen()->dbmDelivery->hasFocus());
        QTest::keyClick(screen()->dbmDelivery, Qt::Key_Tab);
    }
    QTRY_VERIFY(code->hasFocus());
    // The typed 1 was completed to 0001 on loading, and arriving by keyboard selects all of it.
    QCOMPARE(code->selectedText(), QStringLiteral("0001"));
    QTest::keyClicks(code, QStringLiteral("2"));
    // Only a replaced selection leaves the 2 alone; trimmed, since the edit's text may carry
    // blanks.
    QCOMPARE(code->Text().trimmed(), QStringLiteral("2"));
    m_harness->takeCalls();
    QTest::keyClick(code, Qt::Key_Tab);
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(code->Text(), QStringLiteral("0002"));
    // Leaving the edit completes 2 to 0002 and asks for that branch's list exactly once.
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0002", "PFC", "", "T", "", "T", "", "", "S"}}}));
}

void ScreenGuardsTest::failedDetailFetchLeavesThePageEmpty_data()
{
    QTest::addColumn<bool>("receipts");
    QTest::addColumn<bool>("byNavigator");
    QTest::newRow("items, the navigator's next") << false << true;
    QTest::newRow("items, another row of the order grid") << false << false;
    QTest::newRow("receipts, the navigator's next") << true << true;
    QTest::newRow("receipts, another row of the order grid") << true << false;
}

void ScreenGuardsTest::failedDetailFetchLeavesThePageEmpty()
{
    QFETCH(bool, receipts);
    QFETCH(bool, byNavigator);
    loadBranchInActiveWindow(QStringLiteral("1"));
    TTabSheet* page = receipts ? screen()->tshReceb : screen()->tshItens;
    TClientDataSet* details = receipts ? screen()->cdsReceb : screen()->cdsItens;
    TDBGrid* grid = receipts ? screen()->dbgReceb : screen()->dbgItens;
    const QString first = orderAt(0), second = orderAt(1);
    // The first order surely has a row, so rows left over from it would be noticed under the
    // second order, whose fetch fails.
    addDetail(page, first, false);
    addDetail(page, second, true);

    clickTab(page);
    QVERIFY(details->Active() && !details->IsEmpty());
    QVERIFY(screen()->sbtExportar->isEnabled());
    m_harness->takeCalls();
    // The navigator moves the order while the detail page is shown, so the fetch follows at once.
    // The other way moves on the order page, and the fetch comes on entering the detail page. Both
    // must end in the same single call.
    if (byNavigator) {
        auto* next = screen()->dbnPadrao->findChild<TButtonFlat*>(QStringLiteral("nbNext"));
        QVERIFY(next);
        QTest::mouseClick(next, Qt::LeftButton);
    } else {
        clickTab(screen()->tshPadrao);
        // Sets the current row to 0, so that one Down lands on the second order.
        clickGridRow(screen()->dbgPadrao, 0);
        QTest::keyClick(screen()->dbgPadrao, Qt::Key_Down);
        clickTab(page);
    }

    QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), second);
    // One call and one error: the failed fetch is neither repeated nor reported twice.
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{receipts ? "getReceb" : "getItens", {"0001", second}}}));
    QCOMPARE(m_harness->person().errors.size(), 1);
    QCOMPARE(screen()->pgcPadrao->ActivePage(), page);
    // Nothing of the order before stands under this one: no rows, no export, no search.
    QVERIFY(!details->Active());
    QCOMPARE(grid->model()->rowCount(), 0);
    QVERIFY(!screen()->sbtExportar->isEnabled());
    QVERIFY(!screen()->sbtProcurar->isEnabled());
    QVERIFY(!screen()->sbtCopiar->isEnabled());
}

void ScreenGuardsTest::recordCommandsFollowTheRowsShown_data()
{
    QTest::addColumn<bool>("receipts");
    QTest::addColumn<bool>("byRefresh");
    QTest::newRow("items, entering the page after an order without") << false << false;
    QTest::newRow("items, refreshing the page") << false << true;
    QTest::newRow("receipts, entering the page after an order without") << true << false;
    QTest::newRow("receipts, refreshing the page") << true << true;
}

void ScreenGuardsTest::recordCommandsFollowTheRowsShown()
{
    QFETCH(bool, receipts);
    QFETCH(bool, byRefresh);
    loadBranchInActiveWindow(QStringLiteral("1"));
    TTabSheet* page = receipts ? screen()->tshReceb : screen()->tshItens;
    TClientDataSet* details = receipts ? screen()->cdsReceb : screen()->cdsItens;
    TDBGrid* grid = receipts ? screen()->dbgReceb : screen()->dbgItens;
    const QString without = orderAt(0), with = orderAt(1);
    // Both orders are cleared first, so the outcome does not depend on rows the database already
    // had.
    removeDetails(page, without);
    removeDetails(page, with);
    addDetail(page, with, false);

    clickTab(page);
    // Open but empty is the sound answer for an order without details; after a failed fetch the
    // dataset is closed instead.
    QVERIFY(details->Active() && details->IsEmpty());
    QVERIFY(!detailCommandsEnabled());
    if (byRefresh) {
        // The order gets its rows meanwhile; the refresh (F5) brings them.
        addDetail(page, without, false);
        m_harness->takeCalls();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        // The rows appear after this one call, so refreshing a detail page does not reload the
        // order list as well.
        QCOMPARE(m_harness->calls.size(), 1);
    } else {
        // Back on the order page, to the next order, and into the page again.
        clickTab(screen()->tshPadrao);
        clickGridRow(screen()->dbgPadrao, 0);
        QTest::keyClick(screen()->dbgPadrao, Qt::Key_Down);
        clickTab(page);
        QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), with);
    }
    QVERIFY(!details->IsEmpty());
    QVERIFY(detailCommandsEnabled());

    // And back to an empty page: the commands go with the rows.
    removeDetails(page, screen()->cdsDeliveryNRSEQVENDAPV->AsString());
    // The rows are gone from the database but still shown, so there is a row to click; only the F5
    // below finds them missing.
    clickGridRow(grid, 0);
    m_harness->takeCalls();
    QTest::keyClick(grid, Qt::Key_F5);
    QCOMPARE(m_harness->calls.size(), 1);
    QVERIFY(details->Active() && details->IsEmpty());
    QVERIFY(!screen()->sbtProcurar->isEnabled());
    QVERIFY(!screen()->sbtCopiar->isEnabled());
    // An order without details is no error, whichever way the page got empty.
    QCOMPARE(m_harness->person().errors, QStringList());
}

void ScreenGuardsTest::filterConfirmedWhileTheItemsFailIsWhole()
{
    loadBranchInActiveWindow(QStringLiteral("1"));
    // With the items page in front, confirming the filter must fetch items as well as the list,
    // and that second fetch is the one that fails.
    clickTab(screen()->tshItens);
    // Every order of the branch gets an item the server cannot answer with.
    serverSql(QStringLiteral("INSERT INTO ITPREVENDA (CDFILIAL, NRSEQVENDAPV, NRSEQITPREV, CDPRODUTO, QTPRODVENDPV, "
                             "VRUNITVENDPV, VRUNITCLIEPV) SELECT CDFILIAL, NRSEQVENDAPV, '999', "
                             "(SELECT MIN(CDPRODUTO) FROM PRODUTO), 'quebrado', 1, 1 FROM PREVENDA WHERE CDFILIAL = '0001'"));
    m_harness->takeCalls();
    bool closed = false;
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        QTest::mouseClick(dialog->chbCancelado, Qt::LeftButton);
        QVERIFY(!dialog->chbCancelado->isChecked());
        QTest::mouseClick(dialog->sbtConfirma, Qt::LeftButton);
        // Read right after the click, while the dialog object is still there. It stays false if
        // the confirm was broken off by the failing items.
        closed = !dialog->isVisible();
    });

    // The items' own failure, once; and the dialog closed over the filtered list.
    QCOMPARE(m_harness->person().errors.size(), 1);
    QVERIFY2(m_harness->person().errors.first().contains(QStringLiteral("itens do pedido")),
             qPrintable(m_harness->person().errors.first()));
    QVERIFY(closed);
    // The list is asked for before the items, so it is the first call. Clearing the cancelled box
    // turns PFC into PF, and no row with situation C may remain.
    QCOMPARE(m_harness->takeCalls().first(), (RecordedCall{"getDelivery", {"0001", "PF", "", "T", "", "T", "", "", "S"}}));
    QVERIFY(screen()->cdsDelivery->Active() && !screen()->cdsDelivery->IsEmpty());
    screen()->cdsDelivery->ForEachRecord([&] { QVERIFY(screen()->cdsDeliveryIDSITUVENDPV->AsString() != QLatin1String("C")); });
    QVERIFY2(screen()->ActiveFilter().contains(QStringLiteral("Pendente")), qPrintable(screen()->ActiveFilter()));
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshItens);
    QVERIFY(!screen()->cdsItens->Active());

    // The timer's reload brings the filter confirmed, and says beside its time that the items did not come.
    m_harness->mainWindow()->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_harness->mainWindow());
    clickTab(screen()->tshItens); // the focus out of any edit
    m_harness->takeCalls();
    QVERIFY(screen()->RefreshOnTimer());
    QCOMPARE(m_harness->takeCalls().first(), (RecordedCall{"getDelivery", {"0001", "PF", "", "T", "", "T", "", "", "S"}}));
    // Still the one error from the confirm: the timer's reload fails on the items too, but tells
    // it in the label instead of interrupting the user.
    QCOMPARE(m_harness->person().errors.size(), 1);
    QVERIFY2(screen()->lblAtualizado->text().contains(QStringLiteral("os itens do pedido")), qPrintable(screen()->lblAtualizado->text()));

    // The dialog opens again on the state confirmed.
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) { QVERIFY(!dialog->chbCancelado->isChecked()); });
}

void ScreenGuardsTest::refreshKeepsOrderSortAndFocus_data()
{
    QTest::addColumn<bool>("orderGone");
    QTest::newRow("the order still in the list") << false;
    QTest::newRow("the order gone from the list") << true;
}

void ScreenGuardsTest::refreshKeepsOrderSortAndFocus()
{
    QFETCH(bool, orderGone);
    loadBranchInActiveWindow(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    QHeaderView* header = grid->horizontalHeader();
    const int client = grid->ColumnByField(QStringLiteral("NMRAZSOCCLIE"))->Index();
    // Ten pixels in from the section's left edge, clear of the border where a header takes a press
    // as resizing.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(client) + 10, header->height() / 2));
    QCOMPARE(screen()->cdsDelivery->SortField(), screen()->cdsDeliveryNMRAZSOCCLIE);
    clickGridRow(grid, 0);
    for (int k = 0; k < 5; ++k)
        QTest::keyClick(grid, Qt::Key_Down);
    // The user is in a column of their own, beyond the first ones.
    for (int k = 0; k < 3; ++k)
        QTest::keyClick(grid, Qt::Key_Right);
    const int column = grid->currentIndex().column();
    // The click put the user in column 1 and three presses of Right make it 4; likewise five of
    // Down from row 0 make row 5 below.
    QCOMPARE(column, 4);
    const QString current = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    QCOMPARE(screen()->cdsDelivery->CurrentRow(), 5);
    const int rows = screen()->cdsDelivery->RecordCount();
    // Deleted behind the screen's back: the list still shows the order until F5.
    if (orderGone)
        serverSql(QStringLiteral("DELETE FROM PREVENDA WHERE CDFILIAL = '0001' AND NRSEQVENDAPV = ?"), {current});
    m_harness->takeCalls();

    QTest::keyClick(grid, Qt::Key_F5);
    QCOMPARE(m_harness->person().errors, QStringList());
    // The request is the one an unsorted list makes, so the kept sort is the screen's own work
    // after the rows arrive.
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", "PFC", "", "T", "", "T", "", "", "S"}}}));
    QCOMPARE(screen()->cdsDelivery->RecordCount(), orderGone ? rows - 1 : rows);
    QCOMPARE(screen()->cdsDelivery->SortField(), screen()->cdsDeliveryNMRAZSOCCLIE);
    // The same order must be current if it is still there; if it is gone, the screen must stand on
    // another.
    QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString() == current, !orderGone);
    QVERIFY(grid->hasFocus());
    if (!orderGone) {
        // In the cell they were in, and in sight.
        QCOMPARE(grid->currentIndex(), grid->model()->index(screen()->cdsDelivery->CurrentRow(), column));
        // A current cell may be scrolled out of view after a reload, so its centre must lie inside
        // the visible part of the grid.
        QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex()).center()));
    }
}

// Supplies main with a QApplication. The moc file is included below because the Q_OBJECT class is
// declared in this source and not in a header.
QTEST_MAIN(ScreenGuardsTest)
#include "tst_screen_guards.moc"
