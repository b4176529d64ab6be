// The screen as a user meets it on a desktop: the first focus, the keyboard menu, the masked
// branch code under the mouse, the menus' access keys, the busy indicator on the screen. Real key presses and clicks on the real
// widgets; on the real display (Xvfb and a window manager) these behave as on a user's desktop.

#include "Cli_Pdx47200.h"
#include "CloseScreen.h"
#include "runtime/Application.h"
#include "runtime/Interaction.h"
#include "Cli_Pdx47201.h"
#include "controls/BtnPesquisa.h"
#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "runtime/Context.h"
#include "grid/DBGrid.h"
#include "Field.h"
#include "controls/Pagecontrol98.h"
#include "DeliveryHarness.h"
#include "controls/DBControls.h"
#include "controls/MaskEdit.h"
#include "forms/Panel.h"
#include "ScriptedInteraction.h"
#include "runtime/Showavi.h"
#include "services/SuiteDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QStandardPaths>
#include <QTabBar>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

// Declared by hand because the tests call it directly; the C linkage here must match the
// definition. After a call the tests expect boDeliveryCriado to be true and frmConsDelivery to
// point to the new screen.
extern "C" void IniProc();

// Qt Test runs the private slots in the order of declaration, and a slot with a _data twin once
// per row. init() and cleanup() surround every such run, so no row sees the calls, errors or
// screen of another.
class ScreenOnDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newScreenTakesTypingInTheBranchCode();
    void clickInTheEmptyBranchCodeTypesFromItsStart();
    void menuOpenedByKeyboardIsNoExitFromTheBranchPanel_data();
    void menuOpenedByKeyboardIsNoExitFromTheBranchPanel();
    void everyMenuCaptionHasItsOwnAccessKey();
    void branchLookUpWhileAListIsShown_data();
    void branchLookUpWhileAListIsShown();
    void restoringAMinimisedScreenKeepsListPageAndFocus_data();
    void restoringAMinimisedScreenKeepsListPageAndFocus();
    void filterDialogWorksFromTheKeyboard_data();
    void filterDialogWorksFromTheKeyboard();
    void lookUpKeyOpensTheBranchLookUp_data();
    void lookUpKeyOpensTheBranchLookUp();
    void gridKeysStayInTheGrid_data();
    void gridKeysStayInTheGrid();
    void tabLeavesTheGridAndPageKeysSwitchPages();
    void ctrlF4ClosesTheScreen();
    void f1InEveryDialogOpensItsHelp_data();
    void f1InEveryDialogOpensItsHelp();
    void busyIndicatorIsOnTheScreenDuringASlowCall_data();
    void busyIndicatorIsOnTheScreenDuringASlowCall();

private:
    // Reads the global afresh on every use, so it follows a screen that a test closes and creates
    // again. A pointer kept across such a close would dangle; the tests hold a QPointer there.
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    void typeBranchAndTab(const QString& typed);
    void clickGridRow(TDBGrid* grid, int row);
    void clickTab(TTabSheet* sheet);
    // Owns the server, the main window and the scripted person for one run; init() builds it and
    // cleanup() drops it.
    std::unique_ptr<DeliveryHarness> m_harness;
};

// The order matters: the harness must be running and its main window active before IniProc()
// creates the screen, because key presses and focus checks need an active window to mean anything.
void ScreenOnDesktopTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
    IniProc();
    QVERIFY(boDeliveryCriado);
}

// The screen goes first, while the harness it works with still stands. ctrlF4ClosesTheScreen has
// already closed its screen by now, so closeOpenScreen() has to succeed with none open as well.
void ScreenOnDesktopTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

// Leaves the branch code the way a user does, which fetches that branch's list. Callers look at
// the data set straight afterwards without waiting, so they rely on the fetch being finished when
// the Tab key click returns. A typed "3" then stands in the field as "0003".
void ScreenOnDesktopTest::typeBranchAndTab(const QString& typed)
{
    TMaskEdit* code = screen()->medCdFilial;
    QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(4, code->height() / 2));
    QTRY_VERIFY(code->hasFocus());
    QTest::keyClicks(code, typed);
    QTest::keyClick(code, Qt::Key_Tab);
}

// Rows count from 0. The click goes to the viewport because visualRect() answers in viewport
// coordinates; sent to the grid itself it would be off by any header. Column 1 merely gives a cell
// to hit.
void ScreenOnDesktopTest::clickGridRow(TDBGrid* grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QVERIFY(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Clicks the tab itself rather than setting the page, so whatever the page change sets off, such
// as fetching the details, happens as it does for a user. Page index and tab index are taken to be
// the same.
void ScreenOnDesktopTest::clickTab(TTabSheet* sheet)
{
    QTabBar* bar = screen()->pgcPadrao->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(screen()->pgcPadrao->indexOf(sheet)).center());
    QTRY_COMPARE(screen()->pgcPadrao->ActivePage(), sheet);
}

void ScreenOnDesktopTest::newScreenTakesTypingInTheBranchCode()
{
    // No click comes before this: the focus has to arrive by itself once the screen is created.
    // The wait allows for a focus change that comes with a later event.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(screen()->medCdFilial));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
    QCOMPARE(screen()->medCdFilial->Text().trimmed(), QStringLiteral("3"));
}

void ScreenOnDesktopTest::clickInTheEmptyBranchCodeTypesFromItsStart()
{
    TMaskEdit* code = screen()->medCdFilial;
    // Three quarters along the field is well to the right of the first position. In an empty field
    // the cursor must go to 0 all the same, otherwise the "12" would land further into the mask.
    QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(code->width() * 3 / 4, code->height() / 2));
    QTRY_VERIFY(code->hasFocus());
    QCOMPARE(code->cursorPosition(), 0);
    QTest::keyClicks(code, QStringLiteral("12"));
    QCOMPARE(code->Text().trimmed(), QStringLiteral("12"));
}

void ScreenOnDesktopTest::menuOpenedByKeyboardIsNoExitFromTheBranchPanel_data()
{
    QTest::addColumn<QString>("typed");
    // An empty string sends no keys, so this row opens the menu from an untouched field.
    QTest::newRow("empty code") << QString();
    QTest::newRow("branch typed") << QStringLiteral("1");
}

void ScreenOnDesktopTest::menuOpenedByKeyboardIsNoExitFromTheBranchPanel()
{
    QFETCH(QString, typed);
    TMaskEdit* code = screen()->medCdFilial;
    QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(4, code->height() / 2));
    QTRY_VERIFY(code->hasFocus());
    QTest::keyClicks(code, typed);

    // Alt+O takes the focus out of the code and into mnuOperacao. Tab from the same place would
    // count as leaving the panel and fetch the list; the menu must not.
    QTest::keyClick(code, Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(screen()->mnuOperacao));
    // Closing takes several steps: Esc closes the popup, a second one closes a popup that is still
    // up, and the last goes to the menu bar, which would otherwise keep the keyboard and hold the
    // focus back from the code.
    QTest::keyClick(screen()->mnuOperacao, Qt::Key_Escape);
    if (QApplication::activePopupWidget())
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTest::keyClick(screen()->mnuMenu, Qt::Key_Escape);
    QTRY_VERIFY(code->hasFocus());

    // Four signs that the panel was not left: no error for an empty code, no remote call, no open
    // list, and the text as typed. A "1" must still read "1"; leaving the field would have filled
    // it up to "0001".
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(m_harness->calls.size(), 0);
    QVERIFY(!screen()->cdsDelivery->Active());
    QCOMPARE(code->Text().trimmed(), typed);
}

// Collects the character after the ampersand for each item of a menu and fails on the first
// repeat. Submenus are not entered.
void ScreenOnDesktopTest::everyMenuCaptionHasItsOwnAccessKey()
{
    for (QAction* top : screen()->mnuMenu->actions()) {
        QMenu* menu = top->menu();
        QVERIFY(menu);
        // Made anew for each top menu, since the same key may serve in two different menus; a
        // clash matters just within one.
        QMap<QChar, QString> keys;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                // A separator has no access key to check, but it must not carry a caption either,
                // which would go unnoticed by the rest of the loop.
                QVERIFY2(item->text().isEmpty(), qPrintable(item->objectName()));
                continue;
            }
            const QString caption = item->text();
            const int amp = caption.indexOf(QLatin1Char('&'));
            // Fails when the caption has no ampersand or ends with it, and keeps the next line
            // from reading past the end.
            QVERIFY2(amp >= 0 && amp + 1 < caption.size(), qPrintable(caption));
            // Lower case makes the comparison match the keyboard: "&Abrir" and "S&Air" would both
            // answer to Alt+A, so they count as a clash.
            const QChar key = caption.at(amp + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(caption + QStringLiteral(" / ") + keys.value(key)));
            keys.insert(key, caption);
        }
    }
}

void ScreenOnDesktopTest::branchLookUpWhileAListIsShown_data()
{
    // A pickedRow of -1 stands for a cancelled look-up; 0 picks its first row, branch 0001. The
    // list on screen beforehand is always that of 0003, so the second row really changes the
    // branch.
    QTest::addColumn<int>("pickedRow");
    QTest::addColumn<QString>("branchAfter");
    QTest::addColumn<QString>("nameAfter");
    QTest::newRow("cancelled") << -1 << "0003" << "Filial Pampulha";
    QTest::newRow("another branch picked") << 0 << "0001" << "Matriz Centro";
}

void ScreenOnDesktopTest::branchLookUpWhileAListIsShown()
{
    QFETCH(int, pickedRow);
    QFETCH(QString, branchAfter);
    QFETCH(QString, nameAfter);
    typeBranchAndTab(QStringLiteral("3"));
    QCOMPARE(m_harness->person().errors, QStringList());
    QVERIFY(screen()->cdsDelivery->RecordCount() > 2);
    // The third row, not the first: a list that was quietly fetched again and stood at its
    // beginning would otherwise look like an untouched one. The count above makes sure that this
    // row exists.
    clickGridRow(screen()->dbgPadrao, 2);
    QTRY_COMPARE(screen()->cdsDelivery->CurrentRow(), 2);
    const QString orderBefore = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    // Takes the calls made so far off the record, so that the comparisons below see just what the
    // look-up causes.
    m_harness->takeCalls();

    // Stands in for the person at the look-up: a row number picks that row, a negative one
    // cancels.
    m_harness->person().onPickRow = [&](TDataSet*, const QString&) { return pickedRow; };
    QTest::mouseClick(screen()->btpFilial, Qt::LeftButton);
    // Exactly one title means that the look-up opened once; a second opening would add another
    // entry to the list.
    QCOMPARE(m_harness->person().pickRowTitles, QStringList{QStringLiteral("Filial")});
    QCOMPARE(screen()->medCdFilial->Text(), branchAfter);
    QCOMPARE(screen()->edtNmFilial->text(), nameAfter);
    QVERIFY(screen()->cdsDelivery->Active());
    if (pickedRow < 0) {
        // Nothing changed: no call, the same list on the same row.
        QCOMPARE(m_harness->takeCalls(), QList<RecordedCall>());
        QCOMPARE(screen()->cdsDelivery->CurrentRow(), 2);
        QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), orderBefore);
    } else {
        // As if typed in the panel: the picked branch's list replaces the old one.
        QCOMPARE(m_harness->takeCalls(),
                 (QList<RecordedCall>{{"getDelivery", {branchAfter, "PFC", "", "T", "", "T", "", "", "S"}}}));
    }

    // Details go out for the branch of the list on screen, with an order of that list.
    clickTab(screen()->tshItens);
    // Read after the look-up, because the current order differs by row: after a cancel it is the
    // one clicked before, after a pick it belongs to the new branch's list. Pairing the new branch
    // with an old order would fail here.
    const QString order = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getItens", {branchAfter, order}}}));
    // The tab click has already fetched these details; the button must fetch them once more with
    // the same branch and order. As takeCalls() empties the record, this second comparison sees
    // the button's call alone.
    screen()->sbtVerificar->click();
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getItens", {branchAfter, order}}}));
    QCOMPARE(m_harness->person().errors, QStringList());
}

void ScreenOnDesktopTest::restoringAMinimisedScreenKeepsListPageAndFocus_data()
{
    QTest::addColumn<bool>("onItemsPage");
    QTest::newRow("focus in the empty branch code") << false;
    QTest::newRow("focus in the items grid") << true;
}

void ScreenOnDesktopTest::restoringAMinimisedScreenKeepsListPageAndFocus()
{
    QFETCH(bool, onItemsPage);
    // The widget that should hold the focus before minimising and again after restoring. By
    // default it is the empty branch code, where a focus loss mistaken for leaving the panel would
    // show up as an error.
    QWidget* focused = screen()->medCdFilial;
    if (onItemsPage) {
        typeBranchAndTab(QStringLiteral("1"));
        clickTab(screen()->tshItens);
        clickGridRow(screen()->dbgItens, 0);
        focused = screen()->dbgItens;
    } else {
        QTest::mouseClick(screen()->medCdFilial, Qt::LeftButton, {}, QPoint(4, 8));
    }
    QTRY_COMPARE(QApplication::focusWidget(), focused);
    // Page, list state and an emptied call record are the picture taken before minimising; the
    // checks at the end compare against it.
    TTabSheet* page = screen()->pgcPadrao->ActivePage();
    const bool listOpen = screen()->cdsDelivery->Active();
    m_harness->takeCalls();

    // Through the window's own menu, as a user does.
    QMdiSubWindow* window = screen()->MdiWindow();
    QVERIFY(window);
    // Finds a menu entry by its caption without the ampersand, so "Mi&nimize" matches "Minimize".
    // The captions are Qt's own English ones, so the search depends on Qt running untranslated.
    const auto item = [window](const QString& caption) {
        for (QAction* action : window->systemMenu()->actions()) {
            if (action->text().remove(QLatin1Char('&')) == caption)
                return action;
        }
        // The cast gives the lambda one return type; a bare nullptr would not agree with the
        // QAction* returned above.
        return static_cast<QAction*>(nullptr);
    };
    QVERIFY(item(QStringLiteral("Minimize")) && item(QStringLiteral("Restore")));
    item(QStringLiteral("Minimize"))->trigger();
    QTRY_VERIFY(window->isMinimized());
    // Lets the focus events that follow the minimising be handled before the window comes back, so
    // that a wrong reaction to them has the time to happen.
    QTest::qWait(100);
    item(QStringLiteral("Restore"))->trigger();
    QTRY_VERIFY(!window->isMinimized());
    QTRY_COMPARE(QApplication::focusWidget(), focused);

    // Minimising takes the focus away and restoring returns it. Neither may count as leaving the
    // branch panel, so there is no error and no fetch, and page and list are as before.
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(m_harness->takeCalls(), QList<RecordedCall>());
    QCOMPARE(screen()->pgcPadrao->ActivePage(), page);
    QCOMPARE(screen()->cdsDelivery->Active(), listOpen);
}

void ScreenOnDesktopTest::filterDialogWorksFromTheKeyboard_data()
{
    // The keys are sent in order, each as one int holding key and modifiers; -1 stands for a mouse
    // click instead of a key. clientPickers is the number of pick lists the person should have
    // been shown.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<int>("clientPickers");
    QTest::newRow("Esc leaves without confirming") << QList<int>{Qt::Key_Escape} << false << 0;
    QTest::newRow("Enter confirms") << QList<int>{Qt::Key_Return} << true << 0;
    // Down chooses "Lista" in the client group; the look-up key then opens its picker, which
    // the person cancels; Esc leaves.
    QTest::newRow("look-up key opens the group's picker")
        << QList<int>{Qt::Key_Down, TBtnPesquisa::LookUpKey, Qt::Key_Escape} << false << 1;
    // On a button with an action of its own, Enter and Space press that button.
    QTest::newRow("Enter on the client picker opens it")
        << QList<int>{Qt::Key_Down, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape} << false << 1;
    QTest::newRow("Space on the client picker opens it")
        << QList<int>{Qt::Key_Down, Qt::Key_Tab, Qt::Key_Space, Qt::Key_Escape} << false << 1;
    // toCombined() packs Alt and L into one int so that the pair fits the list of keys; the loop
    // in the test takes them apart again.
    QTest::newRow("access key chooses the list, look-up key opens it")
        << QList<int>{(Qt::ALT | Qt::Key_L).toCombined(), TBtnPesquisa::LookUpKey, Qt::Key_Escape} << false << 1;
    // A click on a command keeps the focus where it was: Enter then confirms.
    QTest::newRow("Enter after a click on a command confirms") << QList<int>{-1, Qt::Key_Return} << true << 0;
}

void ScreenOnDesktopTest::filterDialogWorksFromTheKeyboard()
{
    QFETCH(QList<int>, keys);
    QFETCH(bool, confirmed);
    QFETCH(int, clientPickers);
    typeBranchAndTab(QStringLiteral("1"));
    QVERIFY(screen()->cdsDelivery->Active());
    m_harness->takeCalls();
    bool opened = false;
    // Runs while the dialog is open, inside the Ctrl+L key click further down. It plays the
    // person: it walks the controls, sends the row's keys and must leave the dialog closed.
    m_harness->person().onModal = [&](QWidget* dialog) {
        opened = true;
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        auto* filter = static_cast<TfrmFiltConsDelivery*>(dialog);
        // Tab reaches the look-up and command buttons too.
        QSet<QWidget*> reached;
        // More presses than there are stops to pass, so the focus goes round the dialog and the
        // result does not depend on where it started.
        for (int i = 0; i < 20; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(reached.contains(filter->sbtConfirma));
        QVERIFY(reached.contains(filter->sbtFechar));
        // Every control is a Tab stop, each "Lista" and both pickers once a list is chosen.
        filter->rbtClieLista->setChecked(true);
        // Both lists are chosen because a picker button is enabled just while its "Lista" is, and
        // Tab skips a disabled button. Thirty presses cover the fourteen controls below with room
        // to spare.
        filter->rbtConsLista->setChecked(true);
        reached.clear();
        for (int i = 0; i < 30; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const QList<QWidget*> controls{
            filter->rbtClieTodos, filter->rbtClieLista, filter->btpCliente, filter->rbtConsTodos,
            filter->rbtConsLista, filter->btpConsumidor, filter->chbConcluido, filter->chbPendente,
            filter->chbCancelado, filter->sbtConfirma, filter->btfSaveOpc, filter->btfLoadOpc,
            filter->sbtAjuda, filter->sbtFechar};
        for (QWidget* control : controls)
            QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
        // Undoes what the Tab check changed. Every row starts from the client group's first
        // option, which the key sequences count on: Down goes from there to "Lista", and Tab from
        // "Lista" to the picker.
        filter->rbtClieTodos->setChecked(true);
        filter->rbtConsTodos->setChecked(true);
        filter->rbtClieTodos->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(filter->rbtClieTodos->hasFocus());
        for (int key : keys) {
            // A key may close the dialog before the list is used up; the remaining ones must not
            // go to the window behind it.
            if (!dialog->isVisible())
                break;
            if (key < 0) { // a click on "Carregar opções"
                QTest::mouseClick(filter->btfLoadOpc, Qt::LeftButton);
                // The command must not take the focus. If it did, the Enter that follows would
                // press it again instead of confirming the filter.
                QVERIFY(filter->rbtClieTodos->hasFocus());
                continue;
            }
            // Splits the packed value: for Alt+L the mask leaves Alt as the modifier and the rest
            // is Key_L. A plain key such as Esc gives no modifiers and itself.
            const auto modifiers = Qt::KeyboardModifiers(key & int(Qt::KeyboardModifierMask));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key & ~int(Qt::KeyboardModifierMask)), modifiers);
            if (modifiers & Qt::AltModifier) // an access key clicks its control as a click does, a moment later
                QTest::qWait(300);
        }
        QVERIFY(!dialog->isVisible());
    };
    // The dialog is modal, so this returns once it is closed; that is why the results can be
    // checked right below without waiting.
    QTest::keyClick(screen()->dbgPadrao, Qt::Key_L, Qt::ControlModifier);
    // The handler refers to locals of this function, so it is taken out as soon as it has done its
    // work.
    m_harness->person().onModal = nullptr;
    QVERIFY(opened);
    QCOMPARE(m_harness->person().pickListTitles.size(), clientPickers);
    QCOMPARE(m_harness->person().errors, QStringList());
    const QList<RecordedCall> calls = m_harness->takeCalls();
    // Confirming shows as a fetch of the list. Enter gives getDelivery as the first call, hence
    // true; after Esc there is no such call, hence false. The test for an empty list comes first
    // because first() needs an element.
    QCOMPARE(!calls.isEmpty() && calls.first().method == QLatin1String("getDelivery"), confirmed);
}

void ScreenOnDesktopTest::lookUpKeyOpensTheBranchLookUp_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("offeredOn"); // the branch the look-up opens on
    QTest::newRow("nothing typed: the first branch") << "" << "0001";
    QTest::newRow("a code typed: that branch") << "3" << "0003";
    QTest::newRow("a code not on file: the first branch") << "9" << "0001";
}

void ScreenOnDesktopTest::lookUpKeyOpensTheBranchLookUp()
{
    QFETCH(QString, typed);
    QFETCH(QString, offeredOn);
    TMaskEdit* code = screen()->medCdFilial;
    QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(4, code->height() / 2));
    QTRY_VERIFY(code->hasFocus());
    QTest::keyClicks(code, typed);
    QString standing;
    // Notes the branch the rows stand on when the look-up opens, before anything is picked, and
    // then picks row 1, the second branch. Whatever was typed, the code must therefore end as
    // "0002".
    m_harness->person().onPickRow = [&](TDataSet* rows, const QString&) {
        standing = rows->FieldByName(QStringLiteral("CDFILIAL"))->AsString();
        return 1;
    };
    // Returns after the look-up has been answered, so the code and the recorded branch can be
    // compared at once.
    QTest::keyClick(code, TBtnPesquisa::LookUpKey);
    QCOMPARE(m_harness->person().pickRowTitles, QStringList{QStringLiteral("Filial")});
    QCOMPARE(standing, offeredOn);
    QCOMPARE(code->Text(), QStringLiteral("0002"));
    // The look-up was called from the keyboard, so the user must be able to go on typing in the
    // same field.
    QVERIFY(code->hasFocus());
}

void ScreenOnDesktopTest::gridKeysStayInTheGrid_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("rowAfter"); // -1: the last row
    // Starting from row 2, a bare Ctrl must change nothing: neither the row nor the widget with
    // the focus.
    QTest::newRow("bare Ctrl") << int(Qt::Key_Control) << int(Qt::ControlModifier) << 2;
    // The length of the list is not fixed in the table, so the last row is written as -1 and
    // worked out from the record count in the test.
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << -1;
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0;
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << 2;
}

void ScreenOnDesktopTest::gridKeysStayInTheGrid()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, rowAfter);
    typeBranchAndTab(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    // Row 2 lies away from the first row, so Ctrl+Home has somewhere to go, and a key that should
    // leave the row alone shows it if it does not.
    clickGridRow(grid, 2);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    // Emptied first, so that text found there afterwards can have come from this key press and not
    // from an earlier run.
    QApplication::clipboard()->clear();
    QTest::keyPress(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::keyRelease(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    const int last = screen()->cdsDelivery->RecordCount() - 1;
    // A rowAfter below 0 becomes the last row, counted from 0: with 8 records that is row 7.
    QCOMPARE(screen()->cdsDelivery->CurrentRow(), rowAfter < 0 ? last : rowAfter);
    if (key == Qt::Key_C) {
        // The row as the grid shows it, a tab between its cells: the situation as "Pe.", "Co."...
        QStringList cells;
        for (TColumn* column : grid->Columns())
            cells.append(grid->CellText(2, column->Index()));
        QCOMPARE(QApplication::clipboard()->text(), cells.join(QLatin1Char('\t')));
        // The first cell must hold one of the grid's short forms. This catches a copy made from
        // the stored value, which a comparison with CellText() alone would miss if both changed
        // together.
        QVERIFY(QStringList({"Pe.", "Co.", "Ca.", ""}).contains(cells.first()));
    }
}

void ScreenOnDesktopTest::tabLeavesTheGridAndPageKeysSwitchPages()
{
    typeBranchAndTab(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    clickGridRow(grid, 1);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    // Shift+Tab reaches the page tabs at once, Tab comes back into the grid: no stop between.
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(qobject_cast<QTabBar*>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    // Tab leaves the grid for the next control instead of walking its cells.
    QTest::keyClick(grid, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(screen()->dbmDelivery));
    // A Tab that walked through the cells could have moved on to another row; the list must still
    // stand where it was clicked.
    QCOMPARE(screen()->cdsDelivery->CurrentRow(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));

    // The record is emptied and the order noted while the list has the focus, because the calls
    // expected below are all for this one order.
    m_harness->takeCalls();
    const QString order = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    struct Press {
        int key;
        Qt::KeyboardModifiers modifiers;
        TTabSheet* page;
        TDBGrid* focused;
    };
    // The presses form a round trip and each starts from the page the previous one left: list,
    // items, receipts page, items, list. Changing the order changes the expected pages and calls.
    // Every page must also put the focus into its own grid.
    const QList<Press> presses{
        {Qt::Key_Tab, Qt::ControlModifier, screen()->tshItens, screen()->dbgItens},
        {Qt::Key_PageDown, Qt::ControlModifier, screen()->tshReceb, screen()->dbgReceb},
        {Qt::Key_PageUp, Qt::ControlModifier, screen()->tshItens, screen()->dbgItens},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, screen()->tshPadrao, grid},
    };
    for (const Press& press : presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(press.key), press.modifiers);
        QCOMPARE(screen()->pgcPadrao->ActivePage(), press.page);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(press.focused));
    }
    // Three calls for four presses: each visit to a details page fetches, the second visit to the
    // items included, while the return to the list fetches nothing.
    QCOMPARE(m_harness->takeCalls(), (QList<RecordedCall>{{"getItens", {"0001", order}},
                                                          {"getReceb", {"0001", order}},
                                                          {"getItens", {"0001", order}}}));
    QVERIFY(!screen()->panFiltro->focusInside());
    QCOMPARE(m_harness->person().errors, QStringList());
}

void ScreenOnDesktopTest::ctrlF4ClosesTheScreen()
{
    typeBranchAndTab(QStringLiteral("1"));
    clickGridRow(screen()->dbgPadrao, 0);
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    // Becomes null by itself when the screen is destroyed, which may happen after the key click
    // returns; hence the wait on it. The global must not be used to watch for this.
    QPointer<TfrmConsDelivery> closing = screen();
    QTest::keyClick(screen()->dbgPadrao, Qt::Key_F4, Qt::ControlModifier);
    QTRY_VERIFY(closing.isNull());
    QVERIFY(!boDeliveryCriado);
}

void ScreenOnDesktopTest::f1InEveryDialogOpensItsHelp_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<int>("context");
    // The framework's dialogs have pages of their own; a picker of the filter opens the filter's.
    QTest::newRow("branch look-up") << "LookupDialog" << SuiteHelp::Lookup;
    QTest::newRow("find dialog") << "SearchDialog" << SuiteHelp::Search;
    QTest::newRow("client picker") << "ListPickerDialog:cliente" << 13047201;
    QTest::newRow("consumer picker") << "ListPickerDialog:consumidor" << 13047201;
}

void ScreenOnDesktopTest::f1InEveryDialogOpensItsHelp()
{
    QFETCH(QString, dialogName);
    QFETCH(int, context);
    QList<int> contexts;
    // Collects the help contexts asked for instead of showing help. It refers to a local list, so
    // it is removed again at the end of the test.
    TApplication::instance()->OnHelp = [&](int shown) { contexts.append(shown); };
    // "ListPickerDialog:cliente" gives the name "ListPickerDialog" and the group "cliente";
    // "SearchDialog" gives itself and an empty group, which later decides how the dialog is
    // opened.
    const QString name = dialogName.section(QLatin1Char(':'), 0, 0);
    if (name == QLatin1String("LookupDialog")) {
        TMaskEdit* code = screen()->medCdFilial;
        QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(4, code->height() / 2));
        QTRY_VERIFY(code->hasFocus());
    } else {
        // The other dialogs are opened from the list's grid, so a list has to be there; the branch
        // look-up needs just the focus in the code.
        typeBranchAndTab(QStringLiteral("1"));
    }
    const QString group = dialogName.section(QLatin1Char(':'), 1);
    bool helped = false;
    // Once the real dialog is up and active: F1 in it, then Esc closes it.
    const auto pressF1InDialog = [&] {
        // A modal dialog blocks the key click that opens it. The work is therefore queued
        // beforehand and runs in the dialog's own event loop; called directly, it would find no
        // dialog yet.
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = nullptr;
            (void)QTest::qWaitFor([&] {
                dialog = QApplication::activeModalWidget();
                return dialog && dialog->objectName() == name && dialog->isActiveWindow();
            });
            // The wait above ends on a timeout too, and its result is dropped, so the dialog is
            // checked again here before it is used.
            QVERIFY(dialog && dialog->objectName() == name);
            // Asked anew for each key, since F1 may move the focus. With no focus widget the key
            // goes to the dialog itself.
            const auto focused = [dialog] { return QApplication::focusWidget() ? QApplication::focusWidget() : dialog; };
            QTest::keyClick(focused(), Qt::Key_F1);
            // The whole list is compared: one F1 must ask for help exactly once. If both a control
            // and its dialog answered, there would be two entries and the test would fail.
            helped = contexts == QList<int>{context};
            QTest::keyClick(focused(), Qt::Key_Escape);
        });
    };
    // Whatever fails, no real dialog is left waiting for a person.
    QTimer rescue;
    // The timer repeats, and each time closes the dialog on top. With a picker open over the
    // filter, the first round closes the picker and the next one the filter.
    connect(&rescue, &QTimer::timeout, this, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    rescue.start(15000);
    TInteraction::install(nullptr); // the real dialogs
    if (group.isEmpty()) {
        // Queued before the opening key for the reason given in the lambda: the key click below
        // does not return until the dialog is closed.
        pressF1InDialog();
        if (name == QLatin1String("LookupDialog"))
            QTest::keyClick(screen()->medCdFilial, TBtnPesquisa::LookUpKey);
        else
            QTest::keyClick(screen()->dbgPadrao, Qt::Key_F, Qt::ControlModifier);
    } else {
        // Two modal dialogs are nested here, so the same trick is used twice: this step runs
        // inside the filter, and the one it queues runs inside the picker.
        QTimer::singleShot(0, this, [&] {
            (void)QTest::qWaitFor([] {
                return QApplication::activeModalWidget() && QApplication::activeModalWidget()->isActiveWindow();
            });
            QWidget* filter = QApplication::activeModalWidget();
            QVERIFY(filter && filter->objectName() == QLatin1String("frmFiltConsDelivery"));
            // Alt+L chooses the client list, Alt+I the consumer list; F2 opens that group's picker.
            const bool clients = group == QLatin1String("cliente");
            QTest::keyClick(QApplication::focusWidget(), clients ? Qt::Key_L : Qt::Key_I, Qt::AltModifier);
            auto* dialog = static_cast<TfrmFiltConsDelivery*>(filter);
            // The access key clicks its option a moment later, and until then the group's picker
            // is disabled and the look-up key would open nothing.
            QTRY_VERIFY((clients ? dialog->btpCliente : dialog->btpConsumidor)->isEnabled());
            pressF1InDialog();
            QTest::keyClick(QApplication::focusWidget(), TBtnPesquisa::LookUpKey);
            // The picker is closed: Esc closes the filter too.
            (void)QTest::qWaitFor([dialog] { return QApplication::activeModalWidget() == dialog; });
            QWidget* focus = QApplication::focusWidget();
            // The focus may not be back in the filter yet after the picker has closed; then the
            // dialog itself gets the Esc. Without it, the Ctrl+L key click below would stay
            // blocked.
            QTest::keyClick(focus && dialog->isAncestorOf(focus) ? focus : dialog, Qt::Key_Escape);
        });
        QTest::keyClick(screen()->dbgPadrao, Qt::Key_L, Qt::ControlModifier);
    }
    // The scripted person and the empty help handler are put back before the last checks, because
    // a failing check returns at once and cleanup() would otherwise run with the real dialogs
    // installed.
    TInteraction::install(&m_harness->person());
    TApplication::instance()->OnHelp = nullptr;
    QVERIFY2(helped, qPrintable(QStringLiteral("help asked for: %1").arg(contexts.size())));
    QVERIFY(!QApplication::activeModalWidget());
}

namespace {

// A picture of the whole display taken while the GUI thread is blocked in a call to a paused
// server: another thread waits until the call has begun, lets a second pass, reads the root
// window's pixels and then resumes the server. The destructor always resumes it and joins.
class ShotDuringPausedCall {
public:
    // Stops the server at once, so the object belongs directly in front of the call that is to
    // block. callStarted is kept by reference and must outlive the object, whose destructor waits
    // for the thread.
    ShotDuringPausedCall(qint64 serverPid, QString file, const std::atomic<bool>& callStarted)
        : m_pid(static_cast<pid_t>(serverPid))
    {
        ::kill(m_pid, SIGSTOP);
        m_thread = std::thread([this, file = std::move(file), &callStarted] {
            using namespace std::chrono;
            // If no call ever begins, the thread still goes on after 20 seconds and resumes the
            // server, so the join in the destructor comes to an end.
            const auto giveUp = steady_clock::now() + seconds(20);
            while (!callStarted && steady_clock::now() < giveUp)
                std::this_thread::sleep_for(milliseconds(20));
            // callStarted is set just before the call blocks, so the indicator gets this time to
            // reach the display.
            std::this_thread::sleep_for(seconds(1));
            // A separate program takes the picture, because the GUI thread is stuck in the call
            // and cannot grab anything itself. The quotes keep the path one argument for the
            // shell.
            const QByteArray command = "import -window root '" + QFile::encodeName(file) + "'";
            m_taken = std::system(command.constData()) == 0;
            // Set before the server is resumed. A call that waited for the server cannot return
            // before this line, so finding the flag true right after the call proves that the
            // picture step was over by then; false means the call did not wait.
            m_resumedBeforeReturn = true;
            ::kill(m_pid, SIGCONT);
        });
    }
    ~ShotDuringPausedCall()
    {
        // Waits first, so that the thread has finished with the file and with callStarted. A
        // second SIGCONT does nothing to a process that is already running.
        m_thread.join();
        ::kill(m_pid, SIGCONT);
    }
    bool taken() const { return m_taken; }
    bool resumedBeforeReturn() const { return m_resumedBeforeReturn; }

private:
    pid_t m_pid;
    std::atomic<bool> m_taken{false};
    std::atomic<bool> m_resumedBeforeReturn{false};
    std::thread m_thread;
};

// Share of the box's pixels that the display shows as the box draws them.
double shareDrawn(const QImage& display, QLabel* box)
{
    // Draws the box again in its present state, so the caller has to bring it back to the state of
    // the picture first. RGB32 has no transparency, which makes the pixel values comparable.
    const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Global coordinates are used directly as pixels of the picture, which holds when the display
    // starts at 0,0 and is not scaled.
    const QPoint origin = box->mapToGlobal(QPoint(0, 0));
    int same = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            // A pixel outside the display counts as not shown, so a box half off the edge cannot
            // score above 0.5.
            if (display.rect().contains(at) && display.pixel(at) == drawn.pixel(x, y))
                ++same;
        }
    }
    // A box of 200 by 50 with 9500 matching pixels gives 0.95. The cast prevents an integer
    // division, which would give 0 for every partial match.
    return double(same) / (drawn.width() * drawn.height());
}

} // namespace

void ScreenOnDesktopTest::busyIndicatorIsOnTheScreenDuringASlowCall_data()
{
    QTest::addColumn<bool>("connecting");
    QTest::newRow("connecting as the screen is created") << true;
    QTest::newRow("fetching a branch's list") << false;
}

void ScreenOnDesktopTest::busyIndicatorIsOnTheScreenDuringASlowCall()
{
    QFETCH(bool, connecting);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("only a real display shows what reaches the screen");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty(), "import (imagemagick) is needed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("display.png"));

    // Atomic because the GUI thread sets it and the picture thread polls it.
    std::atomic<bool> callStarted{false};
    bool waitCursorInCall = false;
    TCallObserver& observer = TContext::current().callObserver;
    // A copy of the harness's own observer. The wrapper below passes each call on to it, so calls
    // are still recorded, and it is put back after the slow call because the wrapper refers to
    // locals.
    const TCallObserver recording = observer;
    observer = [&](const QString& method, const QStringList& arguments) {
        // Null when no override cursor is set, which counts as no wait cursor. It has to be looked
        // at here, during the call, as it may be gone when the call returns.
        const QCursor* cursor = QApplication::overrideCursor();
        waitCursorInCall = cursor && cursor->shape() == Qt::WaitCursor;
        callStarted = true;
        recording(method, arguments);
    };

    if (connecting) {
        // The connection opens inside the screen's creation, with no remote method to observe.
        QPointer<TfrmConsDelivery> closing = frmConsDelivery;
        // init() has already created a screen and connected, so that one must be gone before the
        // creation can be watched from the beginning.
        closing->Close();
        QTRY_VERIFY(closing.isNull());
        QTest::qWait(200);
        // Set by hand since no remote method will report a start: the thread then waits just its
        // one second while IniProc() opens the connection.
        callStarted = true;
        ShotDuringPausedCall shot(m_harness->serverPid(), file, callStarted);
        IniProc();
        QVERIFY(shot.resumedBeforeReturn());
        QVERIFY(boDeliveryCriado);
    } else {
        // In a corner of the host, so that the screen's middle is not the host's.
        screen()->MdiWindow()->move(0, 0);
        TMaskEdit* code = screen()->medCdFilial;
        QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(4, code->height() / 2));
        QTRY_VERIFY(code->hasFocus());
        QTest::keyClicks(code, QStringLiteral("1"));
        // Created after the typing and right before Tab, the key that starts the fetch. Stopped
        // earlier, the server would be missing for anything that the click or the typing needs.
        ShotDuringPausedCall shot(m_harness->serverPid(), file, callStarted);
        QTest::keyClick(code, Qt::Key_Tab);
        QVERIFY(shot.resumedBeforeReturn());
        // The user must see the wait cursor as well as the indicator; the value was noted by the
        // observer at the start of the call.
        QVERIFY(waitCursorInCall);
        QVERIFY(screen()->cdsDelivery->Active());
    }
    observer = recording;
    QCOMPARE(m_harness->person().errors, QStringList());
    // Zero means that every showing of the indicator was matched by a hiding, so none is left over
    // after the call.
    QCOMPARE(ShowAviDepth(), 0);

    // Both branches have left the scope of their shot, so its thread has been joined, the file is
    // complete and the server is running again.
    QImage display(file);
    QVERIFY2(!display.isNull(), "no picture of the display was taken");
    // Connecting, the screen is not on the desktop yet: the indicator stands over the host.
    // Fetching, it stands over the screen the user waits in.
    QWidget* over = connecting ? static_cast<QWidget*>(m_harness->mainWindow()) : screen();
    // The indicator is still there as a direct child of the window it stood over, though the call
    // is finished. Searching direct children keeps a box of another window inside the host from
    // being found instead.
    auto* box = over->findChild<QLabel*>(QStringLiteral("ShowAvi"), Qt::FindDirectChildrenOnly);
    QVERIFY(box);
    const QPoint boxMiddle = box->mapToGlobal(box->rect().center());
    const QPoint overMiddle = over->mapToGlobal(over->rect().center());
    // Allows a few pixels for rounding, across and down added together: 2 and 2 pass, 3 and 2 do
    // not.
    QVERIFY2((boxMiddle - overMiddle).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box at %1,%2; window's middle at %3,%4")
                            .arg(boxMiddle.x()).arg(boxMiddle.y()).arg(overMiddle.x()).arg(overMiddle.y())));
    // Noted before the indicator is shown again, since that may change the text.
    const QString shownText = box->text();
    // Shows the indicator once more for the expected activity. This gives the text to compare
    // with, and leaves the box in the state that shareDrawn() draws for the comparison with the
    // picture.
    ActiveShowAvi(over, connecting ? saConnecting : saFetching);
    DeactiveShowAvi();
    QCOMPARE(shownText, box->text());
    const double drawn = shareDrawn(display, box);
    // One pixel in twenty may differ. Below that the picture is kept on disk, as the directory
    // would otherwise be deleted on return, and the message names the share and the file: 0.42 is
    // reported as 42%.
    if (drawn < 0.95) {
        dir.setAutoRemove(false);
        QFAIL(qPrintable(QStringLiteral("the display shows %1% of the busy indicator (%2)")
                             .arg(qRound(drawn * 100))
                             .arg(file)));
    }
}

// Supplies main() with a QApplication and runs the slots. The moc file has to be included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ScreenOnDesktopTest)
#include "tst_screen_on_desktop.moc"
