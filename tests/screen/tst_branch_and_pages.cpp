// The branch panel, the order list, the detail pages and the commands, against a real
// application server and a real local database, driving the real widgets.

#include "BranchPanel.h"
#include "localdb/Adoibquery.h"
#include "controls/BtnPesquisa.h"
#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "CloseScreen.h"
#include "DataSource.h"
#include "grid/DBGrid.h"
#include "DeliveryHarness.h"
#include "DeliveryService.h"
#include "Field.h"
#include "controls/MaskEdit.h"
#include "remote/Netconnection.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "forms/Panel.h"
#include "ScriptedInteraction.h"
#include "runtime/Showavi.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabBar>
#include <QtTest>

// Drives the delivery screen with keys and clicks against a running application server and a local
// database, and compares the remote calls it makes with the state it shows. Leaving the branch
// panel loads the order list, entering it closes the list, and a detail page fetches the rows of
// the current order while it is shown. The harness records each remote call, collects error
// messages and answers dialogs. Its record grows until a test takes it, so tests empty it before
// the step they want to measure.
extern "C" void IniProc();

// Each test function gets its own harness and its own screen, so recorded calls, hooks and changed
// data do not pass from one test to the next.
class BranchAndPagesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typingABranchAndLeavingLoadsItsOrders();
    void badBranchCodeIsRefusedWithoutACall_data();
    void badBranchCodeIsRefusedWithoutACall();
    void everyExitReloadsAndEveryEntryCloses();
    void emptyListDisablesTheTabsButNotTheFilter();
    void lookUpWritesCodeAndNameWithoutReloading();
    void lookUpOverAnEmptyBranchTableSaysSo();
    void refreshShowsTheListOfTheCodeShown_data();
    void refreshShowsTheListOfTheCodeShown();
    void changingTheCodeUnderAListClosesIt();
    void noCommandCallsWithoutABranchOrAnOrder();
    void refreshKeepsPagesInLineWithTheListItBrings();
    void orderPageRowChangesMakeNoCall();
    void itemsPageFetchesOncePerRowChange();
    void commandPairFollowsTheItemsFetched();
    void receiptsPageFetchesItsReceipts();
    void menuItemOfTheShownPageDoesNothing();
    void refreshFetchesThePageShownAgain();
    void ctrlLOpensTheFilterOnlyWhileTheListIsOpen();
    void failedDetailFetchKeepsPageAndData();
    void failedOrderLoadLeavesTheListClosed();
    void nextCallWorksOnceTheServerIsBack();
    void searchGoesToThePageShown();
    void switchingPagesWithTheFocusInAGridKeepsTheList_data();
    void switchingPagesWithTheFocusInAGridKeepsTheList();

private:
    // Reads the global on each call, so it follows the screen created by the latest IniProc and is
    // valid only between init and cleanup.
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    void enterPanel();
    void leavePanel();
    void pickTab(TTabSheet* sheet);
    QStringList methods() const;
    void pressInScreen(int key, Qt::KeyboardModifiers modifiers = {});
    bool serverSql(const QString& statement);

    std::unique_ptr<DeliveryHarness> m_harness;
};

// The server has to be running before the screen is created, since the screen connects while it
// opens.
void BranchAndPagesTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    IniProc();
    QVERIFY(boDeliveryCriado);
    QVERIFY(screen()->netDelivery->Connected());
    m_harness->mainWindow()->activateWindow();
    // Qt gives keyboard focus only inside the active window. Without this wait the focus checks,
    // and the panel's reactions to entering and leaving, would depend on the window system's
    // timing.
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
}

// The screen is closed while the server and the windows still exist; only then does the harness
// take them down.
void BranchAndPagesTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

void BranchAndPagesTest::enterPanel()
{
    screen()->medCdFilial->setFocus();
    // Focus may arrive a little later, so the event loop runs until it does. By then the panel has
    // handled the entry and closed an open list.
    QTRY_VERIFY(screen()->medCdFilial->hasFocus());
}

// Leaves with a real Tab key and not by moving the focus in code, so the normal exit path of the
// panel runs, with its check and its load.
void BranchAndPagesTest::leavePanel()
{
    QTest::keyClick(screen()->medCdFilial, Qt::Key_Tab);
}

void BranchAndPagesTest::pickTab(TTabSheet* sheet)
{
    QTabBar* bar = screen()->pgcPadrao->tabBar();
    // The page's index is used as the tab's index, so both have to keep the same order.
    const int index = screen()->pgcPadrao->indexOf(sheet);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    // A click on a disabled tab changes nothing and fails here. The check ends only this helper,
    // not the test that called it.
    QCOMPARE(screen()->pgcPadrao->ActivePage(), sheet);
}

void BranchAndPagesTest::pressInScreen(int key, Qt::KeyboardModifiers modifiers)
{
    // The key goes to the widget that has the focus, as it would from a keyboard, so the screen
    // has to pick up its shortcuts from there. The check below keeps it from going to another
    // window.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus && screen()->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

// Changes the server's data behind the screen's back, through a connection of its own. Returns
// false if the database cannot be opened or the statement fails.
bool BranchAndPagesTest::serverSql(const QString& statement)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("server-data"));
        db.setDatabaseName(m_harness->serverDatabase());
        // The statement runs only if the open succeeded. The temporary query is gone at the end of
        // this line and the connection object at the end of the block, because Qt wants neither in
        // use when the connection is removed.
        ok = db.open() && QSqlQuery(db).exec(statement);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("server-data"));
    return ok;
}

// Gives the method names in the order of the calls, without arguments, counted from the start of
// the test or from the last time the record was taken.
QStringList BranchAndPagesTest::methods() const
{
    QStringList names;
    for (const RecordedCall& call : m_harness->calls)
        names.append(call.method);
    return names;
}

void BranchAndPagesTest::typingABranchAndLeavingLoadsItsOrders()
{
    // Set to false first, so that finding it true afterwards proves that the load set it.
    boFiltro = false;
    loadBranch(QStringLiteral("1"));
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(screen()->medCdFilial->Text(), QStringLiteral("0001"));
    QCOMPARE(screen()->edtNmFilial->text(), QStringLiteral("Matriz Centro"));
    // One call and no more. The typed "1" is sent as "0001", the padded form that is also shown in
    // the edit.
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", "PFC", "", "T", "", "T", "", "", "S"}}}));
    QVERIFY(screen()->cdsDelivery->Active());
    QVERIFY(!screen()->cdsDelivery->IsEmpty());
    QVERIFY(boFiltro);
    for (TTabSheet* sheet : {screen()->tshPadrao, screen()->tshItens, screen()->tshReceb})
        QVERIFY(sheet->TabEnabled());
    for (TMenuItem* item : {screen()->mnuPedidodeVenda, screen()->mnuItensdoPedido, screen()->mnuRecebimentos})
        QVERIFY(item->isEnabled());
    QVERIFY(screen()->mnuPedidodeVenda->isChecked());
    QVERIFY(!screen()->mnuItensdoPedido->isChecked());
    QVERIFY(screen()->sbtFiltro->isEnabled());
    QVERIFY(screen()->mnuFiltro->isEnabled());
    // The record commands are enabled because the list has rows; an open but empty list leaves
    // them disabled.
    for (TButtonFlat* button : screen()->RecordCommandButtons())
        QVERIFY(button->isEnabled());
    QVERIFY(m_harness->person().errors.isEmpty());
    QCOMPARE(ShowAviDepth(), 0);
}

// The second row shows that the code is padded before it is looked up: "9" stays in the edit as
// "0009" although no such branch exists.
void BranchAndPagesTest::badBranchCodeIsRefusedWithoutACall_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shownCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing typed") << "" << "" << "Filial deve ser informada.";
    QTest::newRow("unknown code") << "9" << "0009" << "Filial não cadastrada.";
}

void BranchAndPagesTest::badBranchCodeIsRefusedWithoutACall()
{
    QFETCH(QString, typed);
    QFETCH(QString, shownCode);
    QFETCH(QString, message);
    boFiltro = false;
    loadBranch(typed);
    // Exactly one message: the check runs on leaving, and moving the focus back into the edit must
    // not run it a second time.
    QCOMPARE(m_harness->person().errors, QStringList{message});
    // The code is checked against the local database first, so a bad one never reaches the server.
    QVERIFY(m_harness->calls.isEmpty());
    // The flag stays as it was, because only a load that passed the check sets it.
    QVERIFY(!boFiltro);
    QCOMPARE(screen()->medCdFilial->Text().trimmed(), shownCode);
    QVERIFY(screen()->edtNmFilial->text().isEmpty());
    QTRY_VERIFY(screen()->medCdFilial->hasFocus());
    // The code comes back selected: what is typed next replaces it, also in a full mask.
    QCOMPARE(screen()->medCdFilial->selectedText().trimmed(), shownCode);
    QVERIFY(!screen()->cdsDelivery->Active());
    QVERIFY(!screen()->sbtFiltro->isEnabled());
}

// Neither entry nor exit looks at whether the code changed. The list closes on each entry and is
// fetched again on each exit, even for the same branch.
void BranchAndPagesTest::everyExitReloadsAndEveryEntryCloses()
{
    loadBranch(QStringLiteral("2"));
    QVERIFY(screen()->cdsDelivery->Active());
    enterPanel();
    QVERIFY(!screen()->cdsDelivery->Active());
    QVERIFY(!screen()->cdsItens->Active());
    QVERIFY(!screen()->cdsReceb->Active());
    // With the list closed the order page keeps its tab while the detail pages lose theirs. An
    // open but empty list is different: it disables all three.
    QVERIFY(screen()->tshPadrao->TabEnabled());
    QVERIFY(!screen()->tshItens->TabEnabled());
    QVERIFY(!screen()->tshReceb->TabEnabled());
    QVERIFY(!screen()->sbtFiltro->isEnabled());
    QVERIFY(!screen()->mnuItensdoPedido->isEnabled());
    leavePanel();
    enterPanel();
    leavePanel();
    // Three exits, three loads: one in loadBranch and one for each of the two leavePanel calls.
    QCOMPARE(methods(), (QStringList{"getDelivery", "getDelivery", "getDelivery"}));
    QVERIFY(screen()->cdsDelivery->Active());
}

void BranchAndPagesTest::emptyListDisablesTheTabsButNotTheFilter()
{
    loadBranch(QLatin1String(DeliveryHarness::BranchWithoutOrders));
    QCOMPARE(methods(), QStringList{"getDelivery"});
    // Open and empty is a state of its own. The filter needs only an open list, while the tabs,
    // the menu items and the record commands need a row in it.
    QVERIFY(screen()->cdsDelivery->Active());
    QVERIFY(screen()->cdsDelivery->IsEmpty());
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshPadrao);
    for (TTabSheet* sheet : {screen()->tshPadrao, screen()->tshItens, screen()->tshReceb})
        QVERIFY(!sheet->TabEnabled());
    QVERIFY(!screen()->dbgPadrao->isEnabled()); // the page's content goes with its tab
    for (TMenuItem* item : {screen()->mnuPedidodeVenda, screen()->mnuItensdoPedido, screen()->mnuRecebimentos})
        QVERIFY(!item->isEnabled());
    QVERIFY(screen()->mnuPedidodeVenda->isChecked());
    QVERIFY(screen()->sbtFiltro->isEnabled());
    QVERIFY(screen()->mnuFiltro->isEnabled());
    for (TButtonFlat* button : screen()->RecordCommandButtons())
        QVERIFY(!button->isEnabled());
    // The focus left the panel and stays out of it, so the empty list stays open.
    QVERIFY(!screen()->panFiltro->focusInside());
}

void BranchAndPagesTest::lookUpWritesCodeAndNameWithoutReloading()
{
    enterPanel();
    int offered = 0;
    m_harness->person().onPickRow = [&](TDataSet* rows, const QString&) {
        offered = rows->RecordCount();
        // The index counts from zero, so 2 picks the third branch offered, "0003".
        return 2;
    };
    screen()->btpFilial->Click();
    QCOMPARE(m_harness->person().pickRowTitles, QStringList{QStringLiteral("Filial")});
    QCOMPARE(offered, 5); // every branch: the parameter is null
    QCOMPARE(screen()->medCdFilial->Text(), QStringLiteral("0003"));
    QCOMPARE(screen()->edtNmFilial->text(), QStringLiteral("Filial Pampulha"));
    // The look-up only fills in code and name. The focus is still in the panel, and the orders are
    // not fetched until it leaves.
    QVERIFY(m_harness->calls.isEmpty());
    QVERIFY(screen()->medCdFilial->hasFocus());
    leavePanel();
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0003", "PFC", "", "T", "", "T", "", "", "S"}}}));
}

void BranchAndPagesTest::lookUpOverAnEmptyBranchTableSaysSo()
{
    {
        // A named connection of its own, so the screen's connection to the same file is left
        // alone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("empty-branches"));
        db.setDatabaseName(m_harness->localDatabase());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM FILIAL")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("empty-branches"));
    enterPanel();
    screen()->medCdFilial->SetText(QStringLiteral("0001"));
    // A marker text that no branch has. If the look-up wrote or cleared the name before finding
    // the table empty, it would be gone.
    screen()->edtNmFilial->setText(QStringLiteral("kept"));
    bool picked = false;
    m_harness->person().onPickRow = [&](TDataSet*, const QString&) {
        picked = true;
        return 0;
    };
    screen()->btpFilial->Click();
    QCOMPARE(m_harness->person().errors, QStringList{QStringLiteral("Não há filial cadastrada.")});
    // The message replaces the selection window: with no rows to offer, the picker must not be
    // called at all.
    QVERIFY(!picked);
    QCOMPARE(screen()->medCdFilial->Text(), QStringLiteral("0001"));
    QCOMPARE(screen()->edtNmFilial->text(), QStringLiteral("kept"));
}

// An empty listAfter stands for a refused refresh: no call, no open list and the focus back in the
// code. The last row leaves the code alone, so its typed column is not used.
void BranchAndPagesTest::refreshShowsTheListOfTheCodeShown_data()
{
    QTest::addColumn<QString>("loadedBefore"); // empty: a new screen
    QTest::addColumn<bool>("inPanel");         // the code retyped in the panel, else F5 in the grid
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("listAfter"); // the branch whose list is shown afterwards; empty: none
    QTest::newRow("new screen, nothing typed") << "" << true << "" << "Filial deve ser informada." << "";
    QTest::newRow("another code typed") << "4" << true << "1" << "" << "0001";
    QTest::newRow("code emptied") << "4" << true << "" << "Filial deve ser informada." << "";
    QTest::newRow("code not on file") << "4" << true << "9" << "Filial não cadastrada." << "";
    QTest::newRow("same branch, from the grid") << "4" << false << "" << "" << "0004";
}

void BranchAndPagesTest::refreshShowsTheListOfTheCodeShown()
{
    QFETCH(QString, loadedBefore);
    QFETCH(bool, inPanel);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, listAfter);
    if (!loadedBefore.isEmpty())
        loadBranch(loadedBefore);
    // Drops the call made by the first load, so that only what F5 causes is compared below.
    m_harness->takeCalls();
    if (inPanel) {
        enterPanel();
        // The old text is selected and deleted first, so the rows with nothing typed end with an
        // empty code and not with the one loaded before.
        screen()->medCdFilial->selectAll();
        QTest::keyClick(screen()->medCdFilial, Qt::Key_Backspace);
        QTest::keyClicks(screen()->medCdFilial, typed);
    } else {
        // The focus goes to the grid, outside the panel, so the list stays open until the refresh.
        screen()->dbgPadrao->setFocus();
        QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    }
    pressInScreen(Qt::Key_F5);

    QCOMPARE(m_harness->person().errors, message.isEmpty() ? QStringList() : QStringList{message});
    QList<RecordedCall> expected;
    // A refresh that succeeds makes exactly one call, with the code now shown and not the one
    // loaded before.
    if (!listAfter.isEmpty())
        expected.append({"getDelivery", {listAfter, "PFC", "", "T", "", "T", "", "", "S"}});
    QCOMPARE(m_harness->takeCalls(), expected);
    // After a refused refresh no list may remain, since the old one would stand under a code it
    // does not belong to.
    QCOMPARE(screen()->cdsDelivery->Active(), !listAfter.isEmpty());
    QCOMPARE(screen()->sbtFiltro->isEnabled(), !listAfter.isEmpty());
    if (!listAfter.isEmpty()) {
        QCOMPARE(screen()->medCdFilial->Text(), listAfter);
        QVERIFY(!screen()->edtNmFilial->text().isEmpty());
        QVERIFY(screen()->tshItens->TabEnabled());
    } else {
        // Back in the code, its text selected: what is typed next replaces it.
        QTRY_VERIFY(screen()->medCdFilial->hasFocus());
        QCOMPARE(screen()->medCdFilial->selectedText().trimmed(), screen()->medCdFilial->Text().trimmed());
        QVERIFY(!screen()->tshItens->TabEnabled());
    }
}

void BranchAndPagesTest::changingTheCodeUnderAListClosesIt()
{
    enterPanel();
    // The edit is still empty on a new screen, so the "4" alone becomes branch "0004" when F5
    // checks it.
    QTest::keyClicks(screen()->medCdFilial, QStringLiteral("4"));
    pressInScreen(Qt::Key_F5); // the list comes while the focus stays in the code
    QVERIFY(screen()->cdsDelivery->Active());
    QVERIFY(screen()->tshItens->TabEnabled());
    m_harness->takeCalls();
    screen()->medCdFilial->selectAll();
    // The first change of the text is enough to close the list; the focus has not moved and no key
    // asked for a refresh.
    QTest::keyClicks(screen()->medCdFilial, QStringLiteral("2"));
    // Branch 0004's orders no longer stand under the code shown.
    QVERIFY(!screen()->cdsDelivery->Active());
    QVERIFY(!screen()->tshItens->TabEnabled());
    QVERIFY(!screen()->sbtFiltro->isEnabled());
    for (TButtonFlat* button : screen()->RecordCommandButtons())
        QVERIFY(!button->isEnabled());
    // Closing happens on the screen alone. The server is asked again only when the panel is left,
    // then with the new code "0002".
    QVERIFY(m_harness->calls.isEmpty());
    leavePanel();
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getDelivery", {"0002", "PFC", "", "T", "", "T", "", "", "S"}}}));
}

void BranchAndPagesTest::noCommandCallsWithoutABranchOrAnOrder()
{
    // A new screen offers neither detail page, from its tabs or its menu.
    for (TMenuItem* item : {screen()->mnuItensdoPedido, screen()->mnuRecebimentos}) {
        QVERIFY(!item->isEnabled());
        // Triggered although disabled, so the page must stay where it is even if the request gets
        // past the menu's look.
        item->trigger();
    }
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshPadrao);
    for (TButtonFlat* button : screen()->RecordCommandButtons())
        QVERIFY(!button->isEnabled());
    enterPanel();
    // The filter shortcut pressed with no open list must open no dialog and make no call.
    pressInScreen(Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(m_harness->person().modals, 0);
    QVERIFY(m_harness->calls.isEmpty());

    // A branch without orders: its list is empty, and no detail can be asked for.
    loadBranch(QLatin1String(DeliveryHarness::BranchWithoutOrders));
    QCOMPARE(methods(), QStringList{"getDelivery"});
    for (TMenuItem* item : {screen()->mnuItensdoPedido, screen()->mnuRecebimentos}) {
        QVERIFY(!item->isEnabled());
        item->trigger();
    }
    // The second getDelivery comes from here: refreshing an empty list is allowed, because the
    // branch itself is known.
    screen()->sbtVerificar->click();
    QCOMPARE(methods(), (QStringList{"getDelivery", "getDelivery"}));
    // The first argument of each call is the branch code. Whatever was pressed before, none may go
    // out without it.
    for (const RecordedCall& call : std::as_const(m_harness->calls))
        QVERIFY(!call.arguments.value(0).isEmpty());
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshPadrao);
}

void BranchAndPagesTest::refreshKeepsPagesInLineWithTheListItBrings()
{
    const QString branch = QLatin1String(DeliveryHarness::BranchWithoutOrders);
    loadBranch(branch);
    QVERIFY(screen()->cdsDelivery->IsEmpty());
    // An order arrives on the server: the refresh shows it with its pages usable.
    QVERIFY(serverSql(QStringLiteral("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, DTVENDAPV, IDDELIVERY) "
                                     "VALUES ('%1', '0000000777', 'P', '2026-12-18 10:00:00', 'S')").arg(branch)));
    // Removes the first load from the record, so the comparison further down starts with the
    // refresh.
    m_harness->takeCalls();
    screen()->sbtVerificar->click();
    QCOMPARE(screen()->cdsDelivery->RecordCount(), 1);
    for (TTabSheet* sheet : {screen()->tshPadrao, screen()->tshItens, screen()->tshReceb})
        QVERIFY(sheet->TabEnabled());
    QVERIFY(screen()->dbgPadrao->isEnabled());
    QVERIFY(screen()->mnuItensdoPedido->isEnabled());
    pickTab(screen()->tshItens);
    // Two calls in this order: the refresh brings the new order, then picking the page fetches the
    // items under the number inserted above.
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getDelivery", {branch, "PFC", "", "T", "", "T", "", "", "S"}},
                                                          {"getItens", {branch, "0000000777"}}}));

    // The order goes away again: the refresh of the order page leaves no detail to pick.
    QVERIFY(serverSql(QStringLiteral("DELETE FROM PREVENDA WHERE CDFILIAL = '%1'").arg(branch)));
    // Back to the order page first, because a refresh reloads the page shown: from the items page
    // it would fetch items and leave the list as it was.
    screen()->mnuPedidodeVenda->Click();
    screen()->sbtVerificar->click();
    QVERIFY(screen()->cdsDelivery->IsEmpty());
    for (TTabSheet* sheet : {screen()->tshPadrao, screen()->tshItens, screen()->tshReceb})
        QVERIFY(!sheet->TabEnabled());
    QVERIFY(!screen()->cdsItens->Active());
    QVERIFY(!screen()->mnuItensdoPedido->isEnabled());
    screen()->mnuItensdoPedido->trigger();
    // A single call: neither the way back to the order page nor the disabled menu item asked the
    // server for anything.
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getDelivery", {branch, "PFC", "", "T", "", "T", "", "", "S"}}}));
    QVERIFY(m_harness->person().errors.isEmpty());
}

void BranchAndPagesTest::orderPageRowChangesMakeNoCall()
{
    loadBranch(QStringLiteral("1"));
    m_harness->takeCalls();
    const int rows = screen()->cdsDelivery->RecordCount();
    // Three steps down need at least four rows, otherwise the position checked below could not be
    // reached.
    QVERIFY(rows > 3);
    screen()->dbgPadrao->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(screen()->dbgPadrao, Qt::Key_Down);
    // Record numbers start at one, so three steps from the first row end on 4.
    QCOMPARE(screen()->cdsDelivery->RecNo(), 4);
    screen()->cdsDelivery->Last();
    // Details are fetched only while their page is shown; moving through the orders on the first
    // page costs no call, whether by key or by code.
    QVERIFY(m_harness->calls.isEmpty());
}

void BranchAndPagesTest::itemsPageFetchesOncePerRowChange()
{
    loadBranch(QStringLiteral("1"));
    m_harness->takeCalls();
    pickTab(screen()->tshItens);
    // Read after the page was picked, since the fetch uses the order that is current at that
    // moment.
    const QString first = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getItens", {"0001", first}}}));
    QVERIFY(screen()->mnuItensdoPedido->isChecked());
    screen()->cdsDelivery->Next();
    const QString second = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    // Were both numbers equal, the next comparison could not tell a fetch for the new row from a
    // repeat of the old one.
    QVERIFY(second != first);
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getItens", {"0001", second}}}));
    // The next order may have no items, so the buttons are compared with what was fetched and not
    // with a fixed state.
    const bool hasItems = !screen()->cdsItens->IsEmpty();
    for (TButtonFlat* button : screen()->RecordCommandButtons())
        QCOMPARE(button->isEnabled(), hasItems);
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshItens);
}

void BranchAndPagesTest::commandPairFollowsTheItemsFetched()
{
    loadBranch(QStringLiteral("1"));
    // Find an order with items, so that the pair is enabled after the fetch.
    pickTab(screen()->tshItens);
    // The items page is shown, so each step to the next order fetches its items and the condition
    // sees fresh data. At the end of the list the loop stops, and the check after it fails if no
    // order had items.
    while (screen()->cdsItens->IsEmpty() && !screen()->cdsDelivery->Eof())
        screen()->cdsDelivery->Next();
    QVERIFY(!screen()->cdsItens->IsEmpty());
    enterPanel();
    leavePanel(); // reload: the items page closed, the order page shown
    pickTab(screen()->tshItens);
    // Closed when the page was entered; the pair follows the items that the fetch brought.
    QVERIFY(screen()->cdsItens->Active());
    // After the reload another order may be current than the one found above, so the expected
    // state is worked out again.
    const bool hasItems = !screen()->cdsItens->IsEmpty();
    for (TButtonFlat* button : screen()->RecordCommandButtons())
        QCOMPARE(button->isEnabled(), hasItems);
}

void BranchAndPagesTest::receiptsPageFetchesItsReceipts()
{
    loadBranch(QStringLiteral("2"));
    m_harness->takeCalls();
    // Uses the menu where other tests click the tab; both ways have to fetch the page and move the
    // check mark.
    screen()->mnuRecebimentos->Click();
    const QString order = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getReceb", {"0002", order}}}));
    QVERIFY(screen()->mnuRecebimentos->isChecked());
    // Only one page item may be checked at a time, so the order page's mark has to go.
    QVERIFY(!screen()->mnuPedidodeVenda->isChecked());
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshReceb);
}

// Choosing the page already shown is no refresh. The names pile up in the record, so the same
// single getItens after the second click shows that it made no call.
void BranchAndPagesTest::menuItemOfTheShownPageDoesNothing()
{
    loadBranch(QStringLiteral("1"));
    m_harness->takeCalls();
    screen()->mnuPedidodeVenda->Click();
    QVERIFY(m_harness->calls.isEmpty());
    screen()->mnuItensdoPedido->Click();
    QCOMPARE(methods(), QStringList{"getItens"});
    screen()->mnuItensdoPedido->Click();
    QCOMPARE(methods(), QStringList{"getItens"});
}

void BranchAndPagesTest::refreshFetchesThePageShownAgain()
{
    loadBranch(QStringLiteral("1"));
    screen()->mnuItensdoPedido->Click();
    m_harness->takeCalls();
    screen()->sbtVerificar->click();
    // On the items page the refresh asks for the items alone and does not load the order list
    // again.
    QCOMPARE(methods(), QStringList{"getItens"});
    screen()->mnuPedidodeVenda->Click();
    m_harness->takeCalls();
    // Loading a branch sets this flag, so it is turned off here to show that a refresh takes
    // another path and leaves it alone.
    boFiltro = false;
    screen()->sbtVerificar->click();
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", "PFC", "", "T", "", "T", "", "", "S"}}}));
    QVERIFY(!boFiltro); // a refresh is no branch reload
}

void BranchAndPagesTest::ctrlLOpensTheFilterOnlyWhileTheListIsOpen()
{
    enterPanel();
    // The list is closed while the focus is in the panel, so the shortcut has nothing to filter.
    QTest::keyClick(screen()->medCdFilial, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(m_harness->person().modals, 0);
    QTest::keyClicks(screen()->medCdFilial, QStringLiteral("1"));
    leavePanel();
    // Closes the dialog as soon as it appears, so that the key press and the click below return to
    // the test.
    m_harness->person().onModal = [](QWidget* dialog) { dialog->close(); };
    QTest::keyClick(screen()->dbgPadrao, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(m_harness->person().modals, 1);
    screen()->sbtFiltro->click();
    // The count runs on through the test: the shortcut opened the first dialog, the button the
    // second.
    QCOMPARE(m_harness->person().modals, 2);
}

void BranchAndPagesTest::failedDetailFetchKeepsPageAndData()
{
    loadBranch(QStringLiteral("1"));
    // The server stops only after the list has loaded, so there is a current order and the failure
    // falls on the detail fetch alone.
    m_harness->stopServer();
    m_harness->takeCalls();
    pickTab(screen()->tshItens);
    // The attempt is recorded although nobody answers, so the record shows what was tried and not
    // what succeeded.
    QCOMPARE(methods(), QStringList{"getItens"});
    QCOMPARE(m_harness->person().errors.size(), 1);
    // The busy indicator must also be taken down when the call ends in an error.
    QCOMPARE(ShowAviDepth(), 0);
    QVERIFY(!ShowAviVisible());
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshItens); // the page picked stays
    QVERIFY(!screen()->cdsItens->Active());
    QVERIFY(screen()->mnuItensdoPedido->isChecked()); // refreshed before the fetch
}

void BranchAndPagesTest::failedOrderLoadLeavesTheListClosed()
{
    m_harness->stopServer();
    boFiltro = false;
    loadBranch(QStringLiteral("1"));
    QCOMPARE(methods(), QStringList{"getDelivery"});
    QCOMPARE(m_harness->person().errors.size(), 1);
    QCOMPARE(ShowAviDepth(), 0);
    // The flag is set although the call failed, so it tells that a load was started and not that a
    // list arrived.
    QVERIFY(boFiltro);
    QVERIFY(!screen()->cdsDelivery->Active());
    // A failed load leaves the screen as it is with a closed list: the order tab stays usable and
    // the detail tabs do not.
    QVERIFY(screen()->tshPadrao->TabEnabled());
    QVERIFY(!screen()->tshItens->TabEnabled());
    QVERIFY(!screen()->sbtFiltro->isEnabled());
}

void BranchAndPagesTest::nextCallWorksOnceTheServerIsBack()
{
    m_harness->stopServer();
    loadBranch(QStringLiteral("1"));
    QCOMPARE(m_harness->person().errors.size(), 1);
    // Only the server comes back; the screen and its connection object are the same, so the next
    // call has to connect again by itself.
    QVERIFY(m_harness->startServer());
    enterPanel();
    leavePanel();
    // Still the one message from the first attempt, so the second load raised none.
    QCOMPARE(m_harness->person().errors.size(), 1);
    QVERIFY(screen()->cdsDelivery->Active());
    QVERIFY(!screen()->cdsDelivery->IsEmpty());
}

void BranchAndPagesTest::searchGoesToThePageShown()
{
    loadBranch(QStringLiteral("1"));
    QList<TDataSet*> searched;
    // Records which data set each search was given, in order, instead of opening a search window.
    m_harness->person().onSearch = [&](TDataSet* dataSet) { searched.append(dataSet); };
    screen()->sbtProcurar->click();
    screen()->mnuItensdoPedido->Click();
    // A row change brings the command pair in line with the items fetched for it.
    do
        screen()->cdsDelivery->Next();
    while (screen()->cdsItens->IsEmpty() && !screen()->cdsDelivery->Eof());
    QVERIFY(screen()->sbtProcurar->isEnabled());
    screen()->sbtProcurar->click();
    // The same button searches the orders from the first page and the items from the second.
    QCOMPARE(searched, (QList<TDataSet*>{screen()->cdsDelivery, screen()->cdsItens}));
}

void BranchAndPagesTest::switchingPagesWithTheFocusInAGridKeepsTheList_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("menu item") << true;
    QTest::newRow("tab click") << false;
}

// Hiding the page takes the focus away from its grid, and Qt then looks for another widget. If
// that were the branch code, the panel's entry would close the list in the middle of the page
// change.
void BranchAndPagesTest::switchingPagesWithTheFocusInAGridKeepsTheList()
{
    QFETCH(bool, byMenu);
    loadBranch(QStringLiteral("1"));
    screen()->dbgPadrao->setFocus();
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    m_harness->takeCalls();
    // The grid goes out of view with its page; the focus must not fall into the branch panel.
    if (byMenu)
        screen()->mnuItensdoPedido->Click();
    else
        pickTab(screen()->tshItens);
    QVERIFY(screen()->cdsDelivery->Active());
    QVERIFY(!screen()->panFiltro->focusInside());
    // A single getItens also rules out a short visit to the panel, because leaving it would have
    // added a getDelivery.
    QCOMPARE(methods(), QStringList{"getItens"});
    QVERIFY(m_harness->person().errors.isEmpty());
}

QTEST_MAIN(BranchAndPagesTest)
#include "tst_branch_and_pages.moc"
