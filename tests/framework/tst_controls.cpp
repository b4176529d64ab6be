// Controls on real widgets: panel enter and exit, page control, menu shortcuts, look-up button.

#include "controls/BtnPesquisa.h"
#include "DataSet.h"
#include "DataSource.h"
#include "Field.h"
#include "forms/Form.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "forms/Panel.h"
#include "ScriptedInteraction.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QLineEdit>
#include <QTabBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

/// A dialog-style form with an edit inside a panel and an edit outside it.
struct PanelForm {
    // Members are built in declaration order, so the form must come first: the panel and both
    // edits take it, directly or through the panel, as their parent. Qt's parent ownership then
    // deletes them with the form, which is why the raw pointers are never deleted here.
    TForm form{TFormStyle::fsDialog};
    TPanel* panel = new TPanel(&form);
    QLineEdit* inside = new QLineEdit(panel);
    QLineEdit* outside = new QLineEdit(&form);
    QStringList events;

    PanelForm()
    {
        form.setObjectName(QStringLiteral("frmTeste"));
        auto* panelLayout = new QVBoxLayout(panel);
        panelLayout->addWidget(inside);
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(panel);
        layout->addWidget(outside);
        // Both handlers write to the same list, so a test can check the order of calls as well as
        // their number.
        panel->OnEnter = [this](QObject*) { events.append(QStringLiteral("enter")); };
        panel->OnExit = [this](QObject*) { events.append(QStringLiteral("exit")); };
    }

    // Brings the form to a known start: active, focus in the outside edit, empty log. It returns
    // false when the window never becomes active, because focus checks would then mean nothing.
    bool show()
    {
        form.Show();
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        outside->setFocus();
        QCoreApplication::processEvents();
        // Activation may first put the focus in the panel's edit and so log an enter; clearing
        // after pending events are processed keeps that out of the test.
        events.clear();
        return outside->hasFocus();
    }
};

/// A data set opened the way a query opens: its rows are read at Open().
class FakeQuery : public TDataSet {
public:
    FakeQuery()
    {
        code = new TField(this, QStringLiteral("CDFILIAL"), TFieldType::String, 4);
        name = new TField(this, QStringLiteral("NMFILIAL"), TFieldType::String, 40);
    }

    TField* code;
    TField* name;
    std::vector<QVariant> rows; // code, name, code, name, ...

protected:
    // The flat list is cut into records of two values, and {0, 1} ties the code field to the first
    // column and the name field to the second. Six values therefore give three records, and an
    // untouched list opens with none.
    void InternalOpen() override { setRows(rows, 2, {0, 1}); }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. Each test builds its own widgets on the stack,
// so none depends on what an earlier one left behind.
class TestControls : public QObject {
    Q_OBJECT

private slots:
    void panelRunsEnterAndExitOnFocusMoves();
    void focusInAnotherWindowIsNoExitNorEnter_data();
    void focusInAnotherWindowIsNoExitNorEnter();
    void focusPutBackByExitHandlerRunsNoEnter();
    void movingBetweenPanelsExitsBeforeEntering_data();
    void movingBetweenPanelsExitsBeforeEntering();
    void focusKeptByExitHandlerRunsNoEnterElsewhere();

    void setActivePageRunsNoOnChange();
    void userTabClickRunsOnChangeOnce();
    void disablingActiveTabKeepsItActive();
    void allTabsDisabledKeepActivePage();

    void menuShortcutFiresOnlyWhileEnabled();

    void lookupRunsBeforeOpenPickAfterInOrder();
    void lookupOverEmptyDataSetShowsEmptyError();
    void lookupCancelRunsNoAfter();
    void clickModeRunsOnClick();
    void lookupThroughRealDialog_data();
    void lookupThroughRealDialog();
};

void TestControls::panelRunsEnterAndExitOnFocusMoves()
{
    PanelForm f;
    QVERIFY(f.show());

    // The comparison follows without a return to the event loop, so the panel has to report the
    // move while setFocus() is still running.
    f.inside->setFocus();
    QCOMPARE(f.events, QStringList{QStringLiteral("enter")});
    QVERIFY(f.panel->focusInside());
    f.outside->setFocus();
    QCOMPARE(f.events, (QStringList{QStringLiteral("enter"), QStringLiteral("exit")}));
    QVERIFY(!f.panel->focusInside());

    // By keyboard too.
    f.events.clear();
    // Tab order follows creation order by default. The inside edit was created before the outside
    // one, so Backtab goes into the panel and Tab comes out again.
    QTest::keyClick(f.outside, Qt::Key_Backtab);
    QVERIFY(f.inside->hasFocus());
    QTest::keyClick(f.inside, Qt::Key_Tab);
    QVERIFY(f.outside->hasFocus());
    QCOMPARE(f.events, (QStringList{QStringLiteral("enter"), QStringLiteral("exit")}));
}

void TestControls::focusInAnotherWindowIsNoExitNorEnter_data()
{
    // The two rows differ only in the dialog's parent. A child dialog of the form belongs to the
    // same object tree as the panel, yet it must be treated like an unrelated window.
    QTest::addColumn<bool>("ownedByForm");
    QTest::newRow("dialog owned by the form, as a message box is") << true;
    QTest::newRow("window of its own") << false;
}

void TestControls::focusInAnotherWindowIsNoExitNorEnter()
{
    QFETCH(bool, ownedByForm);

    PanelForm f;
    QVERIFY(f.show());
    f.inside->setFocus();
    // Focusing the inside edit logged an enter; it is dropped so that the list shows only what the
    // other window causes.
    f.events.clear();

    QDialog box(ownedByForm ? &f.form : nullptr);
    auto* boxEdit = new QLineEdit(&box);
    box.show();
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    boxEdit->setFocus();
    QTRY_VERIFY(boxEdit->hasFocus());
    // The panel remains entered while the focus is in another window, because within its own form
    // the focus has gone nowhere else.
    QVERIFY(f.events.isEmpty());

    box.hide();
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    f.inside->setFocus();
    QTRY_VERIFY(f.inside->hasFocus());
    // Returning to the panel must not log an enter either, as no exit came before it.
    QVERIFY2(f.events.isEmpty(), qPrintable(f.events.join(QLatin1Char(','))));

    // This is the first real departure, so exactly one exit appears after the whole round trip.
    f.outside->setFocus();
    QCOMPARE(f.events, QStringList{QStringLiteral("exit")});
}

void TestControls::focusPutBackByExitHandlerRunsNoEnter()
{
    PanelForm f;
    QVERIFY(f.show());
    bool refuse = true;
    // Replaces the handler set by PanelForm. It moves the focus while the panel is still handling
    // an earlier move, so the panel must cope with being re-entered. The flag lets the same
    // handler refuse first and give way later.
    f.panel->OnExit = [&](QObject*) {
        f.events.append(QStringLiteral("exit"));
        if (refuse)
            f.inside->setFocus(); // a failed validation keeps the user in the panel
    };
    f.inside->setFocus();
    f.outside->setFocus();
    // The exit has run, but the focus ended where it began, so no second enter follows it.
    QCOMPARE(f.events, (QStringList{QStringLiteral("enter"), QStringLiteral("exit")}));
    QVERIFY(f.inside->hasFocus());
    QVERIFY(f.panel->focusInside());

    // Leaving again is a new exit.
    refuse = false;
    f.outside->setFocus();
    QCOMPARE(f.events, (QStringList{QStringLiteral("enter"), QStringLiteral("exit"), QStringLiteral("exit")}));
    QVERIFY(f.outside->hasFocus());
}

namespace {

/// Two sibling panels, the second created first, and a panel nested in the first.
struct TwoPanels {
    // The second panel is created before the first, although the layout shows it below. Code that
    // notified panels simply in creation order would log second:enter before first:exit, and the
    // table further down would catch it.
    TForm form{TFormStyle::fsDialog};
    TPanel* second = new TPanel(&form);
    TPanel* first = new TPanel(&form);
    // Being a child of the first panel, this one makes a focus in its edit count as inside both.
    TPanel* nested = new TPanel(first);
    QLineEdit* inFirst = new QLineEdit(first);
    QLineEdit* inNested = new QLineEdit(nested);
    QLineEdit* inSecond = new QLineEdit(second);
    QLineEdit* outside = new QLineEdit(&form);
    QStringList events;

    TwoPanels()
    {
        (new QVBoxLayout(nested))->addWidget(inNested);
        auto* firstLayout = new QVBoxLayout(first);
        firstLayout->addWidget(inFirst);
        firstLayout->addWidget(nested);
        (new QVBoxLayout(second))->addWidget(inSecond);
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(outside);
        // Gives each panel handlers that log its name. The name is captured by value because the
        // handlers outlive this call and the temporary string passed to it.
        const auto watch = [this](TPanel* panel, const QString& name) {
            panel->OnEnter = [this, name](QObject*) { events.append(name + QStringLiteral(":enter")); };
            panel->OnExit = [this, name](QObject*) { events.append(name + QStringLiteral(":exit")); };
        };
        watch(first, QStringLiteral("first"));
        watch(second, QStringLiteral("second"));
        watch(nested, QStringLiteral("nested"));
    }

    // Turns a name from the test table into an edit. Any name other than the three panels',
    // "outside" included, yields the edit that lies in no panel.
    QLineEdit* edit(const QString& name) const
    {
        if (name == QLatin1String("first"))
            return inFirst;
        if (name == QLatin1String("nested"))
            return inNested;
        if (name == QLatin1String("second"))
            return inSecond;
        return outside;
    }
};

} // namespace

void TestControls::movingBetweenPanelsExitsBeforeEntering_data()
{
    // Each row gives the edit that starts with the focus, the edit that receives it, and the exact
    // log expected from that one move.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("first to second") << "first" << "second" << QStringList{"first:exit", "second:enter"};
    QTest::newRow("second to first") << "second" << "first" << QStringList{"second:exit", "first:enter"};
    // Here two panels are left at once. The inner one exits before the one around it, and only
    // then is the new panel entered.
    QTest::newRow("nested to second: inner exits first") << "nested" << "second"
                                                         << QStringList{"nested:exit", "first:exit", "second:enter"};
    // Entering runs the other way round, from the outer panel inwards, so an inner handler can
    // count on the outer one having run.
    QTest::newRow("second to nested: outer enters first") << "second" << "nested"
                                                          << QStringList{"second:exit", "first:enter", "nested:enter"};
    // The focus stays within the first panel when it moves into the nested one, so the first panel
    // logs nothing.
    QTest::newRow("first to nested") << "first" << "nested" << QStringList{"nested:enter"};
    QTest::newRow("nested to first") << "nested" << "first" << QStringList{"nested:exit"};
    QTest::newRow("nested to outside") << "nested" << "outside" << QStringList{"nested:exit", "first:exit"};
}

void TestControls::movingBetweenPanelsExitsBeforeEntering()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, events);

    TwoPanels p;
    p.form.Show();
    QVERIFY(QTest::qWaitForWindowActive(&p.form));
    p.edit(from)->setFocus();
    QTRY_VERIFY(p.edit(from)->hasFocus());
    // Reaching the starting edit logs enters of its own, such as first:enter and nested:enter for
    // the nested one, and these are not part of the move under test.
    p.events.clear();
    p.edit(to)->setFocus();
    QCOMPARE(p.events, events);
}

void TestControls::focusKeptByExitHandlerRunsNoEnterElsewhere()
{
    TwoPanels p;
    p.form.Show();
    QVERIFY(QTest::qWaitForWindowActive(&p.form));
    p.inFirst->setFocus();
    QTRY_VERIFY(p.inFirst->hasFocus());
    // When this handler runs, the focus is heading for the second panel; when it returns, the
    // focus is back in the first. Whether to enter a panel must therefore be decided by where the
    // focus ended, not by where it was going.
    p.first->OnExit = [&](QObject*) {
        p.events.append(QStringLiteral("first:exit"));
        p.inFirst->setFocus(); // refused: the user stays in the first panel
    };
    p.events.clear();
    p.inSecond->setFocus();
    QCOMPARE(p.events, QStringList{QStringLiteral("first:exit")});
    QVERIFY(p.inFirst->hasFocus());
    // The second panel must not believe it holds the focus, or the later, real arrival would log
    // no enter.
    QVERIFY(!p.second->focusInside());

    // The second panel is entered when the focus really gets there.
    p.first->OnExit = [&](QObject*) { p.events.append(QStringLiteral("first:exit")); };
    p.events.clear();
    p.inSecond->setFocus();
    QCOMPARE(p.events, (QStringList{QStringLiteral("first:exit"), QStringLiteral("second:enter")}));
}

namespace {

// A page control with three sheets, whose tab indexes 0, 1 and 2 follow their creation order, and
// a counter of OnChange calls.
struct Pages {
    QWidget window;
    TPageControl* pages = new TPageControl(&window);
    TTabSheet* orders = new TTabSheet(pages, QStringLiteral("Pedido de Venda"));
    TTabSheet* items = new TTabSheet(pages, QStringLiteral("Itens do Pedido"));
    TTabSheet* receipts = new TTabSheet(pages, QStringLiteral("Recebimentos"));
    int changes = 0;

    Pages()
    {
        pages->resize(400, 200);
        // Only calls that name the page control as sender are counted, so a wrong sender shows up
        // as a missing change.
        pages->OnChange = [this](QObject* sender) {
            if (sender == pages)
                ++changes;
        };
    }

    // Waiting for exposure is enough here, since the simulated mouse clicks do not need the window
    // to be active.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Clicks the middle of a tab with a real mouse event, the user's path as opposed to
    // SetActivePage(). The window should be shown first, so that the tab rectangles are laid out.
    void clickTab(int index)
    {
        QTabBar* bar = pages->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
};

} // namespace

void TestControls::setActivePageRunsNoOnChange()
{
    Pages p;
    QVERIFY(p.show());
    p.pages->SetActivePage(p.items);
    QCOMPARE(p.pages->ActivePage(), p.items);
    p.pages->SetActivePage(p.receipts);
    // Repeating the same page covers the case where there is nothing to change.
    p.pages->SetActivePage(p.receipts);
    QCOMPARE(p.pages->ActivePage(), p.receipts);
    // OnChange belongs to the user's clicks. Code that selects a page must not set off the
    // screen's handler.
    QCOMPARE(p.changes, 0);
    QCOMPARE(p.items->Caption(), QStringLiteral("Itens do Pedido"));
}

void TestControls::userTabClickRunsOnChangeOnce()
{
    Pages p;
    QVERIFY(p.show());
    p.clickTab(1);
    QCOMPARE(p.pages->ActivePage(), p.items);
    QCOMPARE(p.changes, 1);
    p.clickTab(1); // the tab already shown
    QCOMPARE(p.changes, 1);
    p.clickTab(2);
    QCOMPARE(p.pages->ActivePage(), p.receipts);
    QCOMPARE(p.changes, 2);
}

void TestControls::disablingActiveTabKeepsItActive()
{
    Pages p;
    QVERIFY(p.show());
    p.pages->SetActivePage(p.items);
    // Left to itself, QTabBar moves to another enabled tab when its current one is disabled. The
    // page has to stay, and the counter must show no change on the way.
    p.items->SetTabEnabled(false);
    QCOMPARE(p.pages->ActivePage(), p.items);
    QVERIFY(!p.items->TabEnabled());
    QVERIFY(!p.items->isEnabled()); // the content goes with its tab
    QCOMPARE(p.changes, 0);

    // A disabled tab cannot be picked; an enabled one can.
    p.pages->SetActivePage(p.orders);
    p.clickTab(1);
    QCOMPARE(p.pages->ActivePage(), p.orders);
    QCOMPARE(p.changes, 0);
    p.items->SetTabEnabled(true);
    p.clickTab(1);
    QCOMPARE(p.pages->ActivePage(), p.items);
    QCOMPARE(p.changes, 1);
}

void TestControls::allTabsDisabledKeepActivePage()
{
    Pages p;
    QVERIFY(p.show());
    // The active page is disabled first, while two others could still take its place, and the loop
    // ends with no enabled tab at all. Enabling them again must not move the selection either.
    for (TTabSheet* sheet : {p.orders, p.items, p.receipts})
        sheet->SetTabEnabled(false);
    QCOMPARE(p.pages->ActivePage(), p.orders);
    QVERIFY(!p.orders->isEnabled());
    for (TTabSheet* sheet : {p.orders, p.items, p.receipts})
        sheet->SetTabEnabled(true);
    QCOMPARE(p.pages->ActivePage(), p.orders);
    QVERIFY(p.orders->isEnabled());
    QCOMPARE(p.changes, 0);
}

void TestControls::menuShortcutFiresOnlyWhileEnabled()
{
    TForm form(TFormStyle::fsDialog);
    auto* edit = new QLineEdit(&form);
    auto* item = new TMenuItem(QStringLiteral("mnuFiltro"), QStringLiteral("&Filtro"), &form);
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // With this context the shortcut works only while the focus is in the form or one of its
    // children, which is why the edit is given the focus below.
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // An action's shortcut takes effect only through a widget the action has been added to.
    form.addAction(item);
    int clicks = 0;
    item->OnClick = [&](QObject* sender) {
        if (sender == item)
            ++clicks;
    };
    form.Show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    item->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(clicks, 0);
    item->setEnabled(true);
    QTest::keyClick(edit, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(clicks, 1);
    QTest::keyClick(edit, Qt::Key_L); // the plain key is text for the edit
    QCOMPARE(clicks, 1);
    // Only the plain key reached the text: Ctrl+L typed nothing, whether the item was disabled or
    // enabled.
    QCOMPARE(edit->text(), QStringLiteral("l"));
}

namespace {

// A look-up button wired to a fake query through a data source, with a scripted person in place of
// the dialogs. Handlers on both the button and the query write to one log, which gives the order
// of the steps.
struct Lookup {
    ScriptedInteraction person;
    QWidget window;
    TBtnPesquisa* button = new TBtnPesquisa(&window);
    FakeQuery query;
    TDataSource source;
    QStringList events;

    Lookup()
    {
        button->resize(24, 24);
        source.SetDataSet(&query);
        button->DataSource = &source;
        button->Title = QStringLiteral("Filial");
        button->EmptyError = QStringLiteral("Não há filial cadastrada.");
        // Logs whether the query was already open when the handler ran, and adds "?" if the sender
        // is not the button; "before:closed" is the good case. The bool reference is left as it
        // came.
        button->OnBeforePesq = [this](QObject* sender, bool&) {
            events.append(QStringLiteral("before:") + (query.Active() ? "open" : "closed")
                          + (sender == button ? "" : "?"));
        };
        query.AfterOpen = [this](TDataSet*) { events.append(QStringLiteral("open")); };
        // Reading the code here shows that the cursor is already on the picked record when the
        // handler runs.
        button->OnAfterPesq = [this](QObject*) { events.append(QStringLiteral("after:") + query.code->AsString()); };
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

void TestControls::lookupRunsBeforeOpenPickAfterInOrder()
{
    Lookup l;
    l.query.rows = {QStringLiteral("0001"), QStringLiteral("Matriz"), QStringLiteral("0002"), QStringLiteral("Centro"),
                    QStringLiteral("0003"), QStringLiteral("Norte")};
    // The answer is a zero-based row: 2 picks the third record, 0003. The record count in the log
    // shows that all rows were loaded before the person was asked.
    l.person.onPickRow = [&](TDataSet* dataSet, const QString&) {
        l.events.append(QStringLiteral("pick:%1").arg(dataSet->RecordCount()));
        return 2;
    };
    QVERIFY(l.show());
    QTest::mouseClick(l.button, Qt::LeftButton);

    QCOMPARE(l.events, (QStringList{"before:closed", "open", "pick:3", "after:0003"}));
    QCOMPARE(l.person.pickRowTitles, QStringList{QStringLiteral("Filial")});
    QCOMPARE(l.query.name->AsString(), QStringLiteral("Norte"));
    QVERIFY(l.person.errors.isEmpty());
}

void TestControls::lookupOverEmptyDataSetShowsEmptyError()
{
    Lookup l;
    QVERIFY(l.show());
    // No rows are set, so the query still opens, as that is how the button learns there is nothing
    // to pick. The error then replaces both the pick and the after handler.
    l.button->Click();
    QCOMPARE(l.person.errors, QStringList{QStringLiteral("Não há filial cadastrada.")});
    QVERIFY(l.person.pickRowTitles.isEmpty());
    QCOMPARE(l.events, (QStringList{"before:closed", "open"}));
}

void TestControls::lookupCancelRunsNoAfter()
{
    Lookup l;
    l.query.rows = {QStringLiteral("0001"), QStringLiteral("Matriz")};
    // An answer of -1 means that nothing was picked.
    l.person.onPickRow = [](TDataSet*, const QString&) { return -1; };
    QVERIFY(l.show());
    l.button->Click();
    QCOMPARE(l.events, (QStringList{"before:closed", "open"}));
    QVERIFY(l.person.errors.isEmpty());

    l.button->setEnabled(false);
    // Click() on a disabled button must do nothing: the one title in the list is left from the
    // look-up before it.
    l.button->Click();
    QCOMPARE(l.person.pickRowTitles.size(), 1);
}

void TestControls::clickModeRunsOnClick()
{
    // Its only part is to show that no pick was asked for when the button has nothing but OnClick
    // set.
    ScriptedInteraction person;
    QWidget window;
    auto* button = new TBtnPesquisa(&window);
    button->resize(24, 24);
    int clicks = 0;
    button->OnClick = [&](QObject*) { ++clicks; };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QVERIFY(person.pickRowTitles.isEmpty());
}

void TestControls::lookupThroughRealDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("pick") << true << QStringList{"before:closed", "open", "after:0002"};
    QTest::newRow("cancel") << false << QStringList{"before:closed", "open"};
}

void TestControls::lookupThroughRealDialog()
{
    QFETCH(bool, accept);
    QFETCH(QStringList, events);

    // No stand-in for the person: the real look-up dialog runs modally and is answered by a timer.
    Lookup l;
    // This must come after Lookup is built, because the scripted person inside it installs itself
    // on construction.
    TInteraction::install(nullptr);
    l.query.rows = {QStringLiteral("0001"), QStringLiteral("Matriz"), QStringLiteral("0002"), QStringLiteral("Centro")};
    QVERIFY(l.show());
    QString title;
    // The value -1 and the empty title survive if the timer finds no dialog, so the comparisons
    // below fail plainly.
    int shownRows = -1;
    // Click() does not return until the modal dialog closes, so the answer must be queued
    // beforehand; the dialog's own event loop then runs it. Queuing it only after show() keeps the
    // wait in there from using it up. The captured locals are still alive, since Click() is on the
    // stack above them.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        auto* rows = dialog->findChild<QTableView*>(QStringLiteral("rows"));
        shownRows = rows->model()->rowCount();
        // Row 1 is selected in both cases, so the cancel case also shows that a mere selection
        // does not move the query.
        rows->setCurrentIndex(rows->model()->index(1, 0));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    l.button->Click();

    QCOMPARE(title, QStringLiteral("Filial"));
    QCOMPARE(shownRows, 2);
    QCOMPARE(l.events, events);
    // RecNo() counts from 1: accepting row 1 gives record 2, and cancelling leaves the query on
    // its first record.
    QCOMPARE(l.query.RecNo(), accept ? 2 : 1);
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
