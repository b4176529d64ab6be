// The screen as a screen reader reads it, through Qt's own accessibility: what every control is
// called, what the cells, status lines, dialogs and tabs say, and where the focus is told to be.
// The events are caught with QAccessible's update handler in place of the platform's bridge;
// the same screen over the real AT-SPI bus is tests/a11y.

#include "BranchPanel.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "ClientDataSet.h"
#include "CloseScreen.h"
#include "controls/BtnPesquisa.h"
#include "controls/ButtonFlat.h"
#include "controls/DateEdit.h"
#include "controls/DBControls.h"
#include "controls/MaskEdit.h"
#include "controls/Pagecontrol98.h"
#include "DeliveryHarness.h"
#include "Field.h"
#include "FilterScreen.h"
#include "grid/DBGrid.h"
#include "grid/DBSummary.h"
#include "ScriptedInteraction.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

// Opens the delivery consultation screen afresh for each test row, drives it with keys, and
// compares what Qt's accessibility interfaces say with what the widgets show. Two kinds of
// evidence are used: interfaces queried on the spot for names, roles, relations and descriptions,
// and a log of accessibility events that record() fills while the screen works. The log is shared
// by the tests, so init() empties it, and a test that cares about one step empties it again just
// before that step. IniProc() has to run between the start of the harness and the first use of
// screen(). Focus events may come later than the key that caused them, which is why many checks
// retry instead of looking once.
extern "C" void IniProc();

namespace {

/// What an event said when it came: the object, the child and, for a focus or a new name, the
/// role and the name of what it is about.
struct Told {
    QAccessible::Event type;
    // Turns null when the widget is destroyed, so an entry that outlives its object can't match a
    // live widget.
    QPointer<QObject> object;
    // Index of the child inside the object's interface, or negative when the event is about the
    // object itself; lastFocusedCell() relies on that to tell a cell from its grid.
    int child;
    // Stays NoRole, with an empty name, for other kinds of event and when no interface was found.
    QAccessible::Role role;
    QString name;
};

// Holds the one event log behind a function-local static. The reference lets callers append to it
// and clear it directly.
QList<Told>& told()
{
    static QList<Told> events;
    return events;
}

// Runs inside the call that raises the event. Role and name are read here and not later, because a
// label's text may have changed again by the time a test looks at the log.
void record(QAccessibleEvent* event)
{
    Told entry{event->type(), event->object(), event->child(), QAccessible::NoRole, QString()};
    if (event->type() == QAccessible::Focus || event->type() == QAccessible::NameChanged) {
        // For an event with a child index this yields the child's own interface, so a focus on a
        // cell is logged with the role Cell and not with the role of the grid around it.
        if (QAccessibleInterface* focused = event->accessibleInterface()) {
            entry.role = focused->role();
            entry.name = focused->text(QAccessible::Name);
        }
    }
    told().append(entry);
}

// Gives Qt's cached interface for the object, or null if it has none. Qt owns it, so callers must
// not delete it.
QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// A missing interface yields a visible marker, so a failed comparison tells it apart from a
// control whose name is merely empty.
QString nameOf(QObject* object)
{
    QAccessibleInterface* face = accessible(object);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

/// The last focus that was told, if it is a cell of `grid`: its row and column; else (-1, -1).
QPair<int, int> lastFocusedCell(QAbstractItemView* grid)
{
    // Walks from the newest entry back. Events other than focus are skipped, and the first focus
    // found decides the answer.
    for (auto it = told().crbegin(); it != told().crend(); ++it) {
        if (it->type != QAccessible::Focus)
            continue;
        // A newer focus on something else, or on the grid as a whole, ends the search: an older
        // cell event further back must not count as the last thing said.
        if (it->object != grid || it->child < 0 || it->role != QAccessible::Cell)
            return {-1, -1};
        // The child index is a single number for the whole table, so the cell's own interface is
        // asked for row and column. The lookup is made in the grid as it stands now, not as it was
        // when the event came.
        QAccessibleInterface* cell = accessible(grid)->child(it->child);
        QAccessibleTableCellInterface* place = cell ? cell->tableCellInterface() : nullptr;
        return place ? QPair<int, int>{place->rowIndex(), place->columnIndex()} : QPair<int, int>{-1, -1};
    }
    return {-1, -1};
}

// The view's own idea of where it is, to be set against what was told. Without a current index
// this is (-1, -1), the same value lastFocusedCell() gives for no cell, so a valid index should be
// checked first if the match is to prove that a cell was told.
QPair<int, int> currentCell(QAbstractItemView* grid)
{
    return {grid->currentIndex().row(), grid->currentIndex().column()};
}

// Answers for the time since the log was last cleared, and only whether a name change came, not
// which name. A test that needs the text reads the entries itself.
bool namesChangedOf(QObject* object)
{
    for (const Told& entry : std::as_const(told())) {
        if (entry.object == object && entry.type == QAccessible::NameChanged)
            return true;
    }
    return false;
}

} // namespace

// QtTest calls initTestCase() once, then init() and cleanup() around every data row of every test.
// A slot ending in _data fills the table from which the slot of the same name fetches its values.
class ScreenAccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabOutOfTheBranchPanelTellsTheCurrentOrder();
    void everyEntryIntoAGridTellsItsCell_data();
    void everyEntryIntoAGridTellsItsCell();
    void reloadAndFilterBringTheFocusToTheOrders_data();
    void reloadAndFilterBringTheFocusToTheOrders();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void situationAndNewOrderAreInTheCellDescription();
    void linesUnderTheGridsAreItsStatus_data();
    void linesUnderTheGridsAreItsStatus();
    void busyLineIsAnnouncedStatus();
    void pageTabShownIsSelected();
    void filterDialogIsAModalDialogWithNamedEdits();
    void tabLeavesEveryGrid_data();
    void tabLeavesEveryGrid();

private:
    // Reads the global pointer on each call instead of keeping a copy, since the screen is closed
    // and opened again between test rows.
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    void addNewestOrder(const QString& number);
    // Made in init() and dropped in cleanup(), so a row doesn't inherit the database or window of
    // the row before.
    std::unique_ptr<DeliveryHarness> m_harness;
    QAccessible::UpdateHandler m_bridge = nullptr;
    void watchWithoutTheTimer();
};

void ScreenAccessibilityTest::initTestCase()
{
    // Qt's bridge switches accessibility on once it reaches the bus that
    // with-accessibility-bus.sh started; from then on the events come here instead.
    QTRY_VERIFY2(QAccessible::isActive(), "sem barramento de acessibilidade: rode com with-accessibility-bus.sh");
    m_bridge = QAccessible::installUpdateHandler(record);
}

void ScreenAccessibilityTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    IniProc();
    m_harness->mainWindow()->activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus checks in the
    // tests would fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
    // What was told while the screen opened is dropped, so the tests start from an empty log.
    told().clear();
}

// The screen is closed before the harness goes, because it still works on the harness's window and
// database until then.
void ScreenAccessibilityTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

void ScreenAccessibilityTest::watchWithoutTheTimer()
{
    // The reloads are the test's own (RefreshOnTimer), never the clock's.
    screen()->SetRefreshMinutes(1);
    // The stop comes after the interval is set, so that a timer started by the setting doesn't
    // keep running.
    screen()->tmrAtualiza->stop();
}

// Writes an order straight into the server's database, past the screen, so that the next reload
// meets a row it hasn't seen.
void ScreenAccessibilityTest::addNewestOrder(const QString& number)
{
    {
        // The connection has its own name, so it neither replaces nor closes the default one.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
        db.setDatabaseName(m_harness->serverDatabase());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        // Branch 0001 is the one the test has loaded as "1", so the order turns up in the list on
        // show. The situation 'C' is what the test later expects to read as "Cancelado".
        q.prepare("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, DTVENDAPV) VALUES ('0001', ?, 'C', '2099-01-01 08:00:00')");
        q.addBindValue(number);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery object left on a connection when it is removed. The
    // inner block above exists to destroy both first.
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
}

void ScreenAccessibilityTest::tabOutOfTheBranchPanelTellsTheCurrentOrder()
{
    loadBranch(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    // Not the page tabs, the next stop in the tab order: the orders themselves.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    // Rules out a match of (-1, -1) with (-1, -1) in the comparison that follows.
    QVERIFY(grid->currentIndex().isValid());
    // The cell's event may arrive only after the event loop has run, so the comparison is repeated
    // until it holds or times out.
    QTRY_COMPARE(lastFocusedCell(grid), currentCell(grid));
}

void ScreenAccessibilityTest::everyEntryIntoAGridTellsItsCell_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("orders, Shift+Tab from the notes") << "orders";
    QTest::newRow("items, Ctrl+Tab") << "items";
    QTest::newRow("receipts, Ctrl+Tab twice") << "receipts";
}

// Enters one of three grids by keyboard and expects the entered cell to be the last focus told.
// The log is cleared just before the entering key, so the cell told when the branch was loaded
// can't satisfy the check.
void ScreenAccessibilityTest::everyEntryIntoAGridTellsItsCell()
{
    QFETCH(QString, entry);
    loadBranch(QStringLiteral("1"));
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    TDBGrid* grid = screen()->dbgPadrao;
    if (entry == QLatin1String("orders")) {
        // The orders already have the focus after the load. They are left for the notes first, so
        // that Shift+Tab is a real entry.
        QTest::keyClick(grid, Qt::Key_Tab);
        QTRY_VERIFY(screen()->dbmDelivery->hasFocus());
        told().clear();
        QTest::keyClick(screen()->dbmDelivery, Qt::Key_Backtab, Qt::ShiftModifier);
    } else {
        grid = entry == QLatin1String("items") ? screen()->dbgItens : screen()->dbgReceb;
        told().clear();
        // The key goes to whichever widget has the focus at that moment, and this is asked again
        // for the second press because the first one moves to another page. From the orders, one
        // press reaches the items and two reach the receipts.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        if (entry == QLatin1String("receipts"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    }
    QTRY_VERIFY(grid->hasFocus());
    QVERIFY(grid->currentIndex().isValid());
    // The cell comes after the grid's own focus: the last thing said is the cell.
    QTRY_COMPARE(lastFocusedCell(grid), currentCell(grid));
}

void ScreenAccessibilityTest::reloadAndFilterBringTheFocusToTheOrders_data()
{
    QTest::addColumn<bool>("byFilter");
    QTest::newRow("F5 from the page tabs") << false;
    QTest::newRow("filter confirmed from the page tabs") << true;
}

// Puts the focus on the page tabs, reloads the list by F5 or by the filter, and expects the focus
// back in the orders with the current cell told.
void ScreenAccessibilityTest::reloadAndFilterBringTheFocusToTheOrders()
{
    QFETCH(bool, byFilter);
    loadBranch(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    // Makes sure the focus has really left the grid; otherwise the check after the reload would
    // pass without any move.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(screen()->pgcPadrao->tabBar()));
    told().clear();
    if (byFilter) {
        // The steps are handed over as a function, to be run on the dialog once it is open.
        // Unticking one situation changes the filter, and the confirm button ends the dialog.
        inFilterDialog(*m_harness, [](TfrmFiltConsDelivery* filter) {
            filter->chbCancelado->setChecked(false);
            filter->sbtConfirma->click();
        });
        // The dialog took the activation, and the grid can't have the focus until the main window
        // is active again.
        m_harness->mainWindow()->activateWindow();
    } else {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    }
    // Checked once and without waiting: the data must be open again by the time the key or the
    // dialog has returned.
    QVERIFY(screen()->cdsDelivery->Active());
    QTRY_VERIFY(grid->hasFocus());
    QTRY_COMPARE(lastFocusedCell(grid), currentCell(grid));
}

// The first column is the widget's object name, which findChild() looks up, so a renamed widget
// needs its row changed too. The second is the exact text spoken.
void ScreenAccessibilityTest::everyControlHasAName_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("branch code, by its label") << "medCdFilial" << "Filial";
    QTest::newRow("branch look-up") << "btpFilial" << "Pesquisar filial";
    QTest::newRow("branch name") << "edtNmFilial" << "Nome da filial";
    QTest::newRow("notes") << "dbmDelivery" << "Observações do pedido";
    QTest::newRow("order grid") << "dbgPadrao" << "Pedidos";
    QTest::newRow("items grid") << "dbgItens" << "Itens do pedido";
    QTest::newRow("receipts grid") << "dbgReceb" << "Recebimentos";
    QTest::newRow("first") << "nbFirst" << "Primeiro registro";
    QTest::newRow("prior") << "nbPrior" << "Registro anterior";
    QTest::newRow("next") << "nbNext" << "Próximo registro";
    QTest::newRow("last") << "nbLast" << "Último registro";
}

void ScreenAccessibilityTest::everyControlHasAName()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    auto* widget = screen()->findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(nameOf(widget), name);
    if (control == QLatin1String("medCdFilial")) {
        // The label is tied to the field both ways, as a screen reader walks it.
        const auto labels = accessible(widget)->relations(QAccessible::Label);
        // Exactly one label is expected, since a second one would make it unclear which text names
        // the field.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), static_cast<QObject*>(screen()->lblFilial));
    }
}

void ScreenAccessibilityTest::situationAndNewOrderAreInTheCellDescription()
{
    loadBranch(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    QTRY_VERIFY(grid->hasFocus());
    QAccessibleTableInterface* table = accessible(grid)->tableInterface();
    // Columns are found by field name, so the test holds if their order in the grid changes.
    const int situation = grid->ColumnByField(QStringLiteral("IDSITUVENDPV"))->Index();
    const int client = grid->ColumnByField(QStringLiteral("NMRAZSOCCLIE"))->Index();
    // The current row is needed here, because the expected values are read from the dataset's
    // current record.
    const int row = grid->currentIndex().row();
    QAccessibleInterface* cell = table->cellAt(row, situation);
    // The letter the cell shows, and the situation in full that its colour and tooltip say.
    QCOMPARE(cell->text(QAccessible::Name), screen()->cdsDeliveryIDSITUVENDPV->Text());
    QCOMPARE(cell->text(QAccessible::Description),
             screen()->situationName(screen()->cdsDeliveryIDSITUVENDPV->AsString()));
    // Without this, the comparison above would also pass if both sides were empty.
    QVERIFY(!cell->text(QAccessible::Description).isEmpty());
    // An order already known has nothing to add in the client column, so its description there is
    // empty.
    QCOMPARE(table->cellAt(row, client)->text(QAccessible::Description), QString());

    // An order that came with the timer's reload is bold on the screen: its cells say so.
    watchWithoutTheTimer();
    addNewestOrder(QStringLiteral("9999999999"));
    // Once: a second reload finds nothing new. (The reload waits while keys were just pressed.)
    bool reloaded = false;
    // QTRY_VERIFY evaluates its condition again and again, even after it has come true. The flag
    // cuts the expression short once a reload has succeeded, so RefreshOnTimer() isn't called a
    // second time.
    QTRY_VERIFY(reloaded || (reloaded = screen()->RefreshOnTimer()));
    QVERIFY(screen()->IsNewOrder(QStringLiteral("9999999999")));
    int newRow = -1;
    for (int r = 0; r < screen()->cdsDelivery->RecordCount(); ++r) {
        const int number = grid->ColumnByField(QStringLiteral("NRSEQVENDAPV"))->Index();
        // The row is searched by order number, so the test doesn't depend on where the sorting
        // puts the new order.
        if (grid->model()->index(r, number).data().toString() == QLatin1String("9999999999"))
            newRow = r;
    }
    QVERIFY(newRow >= 0);
    // Both facts share one description, situation first and then the new mark. In the client
    // column, which has no situation to tell, the mark stands alone.
    QCOMPARE(table->cellAt(newRow, situation)->text(QAccessible::Description), QStringLiteral("Cancelado, pedido novo"));
    QCOMPARE(table->cellAt(newRow, client)->text(QAccessible::Description), QStringLiteral("pedido novo"));
    // Picks a row that is certainly another order: with the new one in row 0 it takes row 1, with
    // the new one in row 3 it takes row 0. The list must therefore hold at least two orders.
    const int oldRow = newRow == 0 ? 1 : 0;
    QVERIFY(!table->cellAt(oldRow, client)->text(QAccessible::Description).contains(QStringLiteral("novo")));
}

void ScreenAccessibilityTest::linesUnderTheGridsAreItsStatus_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("grid");
    QTest::newRow("order count") << "dbsPadrao" << "dbgPadrao";
    QTest::newRow("items totals") << "dbsItens" << "dbgItens";
    QTest::newRow("receipts totals") << "dbsReceb" << "dbgReceb";
    QTest::newRow("last update") << "lblAtualizado" << "dbgPadrao";
}

// Checks a line from both ends: its role, name and announcement, and its link to the grid whose
// description must repeat it.
void ScreenAccessibilityTest::linesUnderTheGridsAreItsStatus()
{
    QFETCH(QString, line);
    QFETCH(QString, grid);
    auto* label = screen()->findChild<QLabel*>(line);
    auto* view = screen()->findChild<TDBGrid*>(grid);
    QVERIFY(label && view);
    // The refresh must be set up before the branch is loaded, as the text of this line is expected
    // after that load.
    if (line == QLatin1String("lblAtualizado"))
        watchWithoutTheTimer();
    loadBranch(QStringLiteral("1"));
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    // The other two grids sit on further pages, so their page is brought up before their lines are
    // read.
    if (grid != QLatin1String("dbgPadrao")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        if (grid == QLatin1String("dbgReceb"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(view->hasFocus());
    }
    QTRY_VERIFY(!label->text().isEmpty());
    QAccessibleInterface* status = accessible(label);
    QCOMPARE(status->role(), QAccessible::StatusBar);
    QCOMPARE(status->text(QAccessible::Name), label->text());
    QVERIFY(namesChangedOf(label)); // its change was announced
    // The grid it sums up controls it, and says it in its own description.
    const auto controllers = status->relations(QAccessible::Controller);
    QCOMPARE(controllers.size(), 1);
    QCOMPARE(controllers.first().first->object(), static_cast<QObject*>(view));
    // Looks for the text within the description instead of comparing the whole, because a grid can
    // have more than one line: the order count and the last update both belong to dbgPadrao.
    QVERIFY2(accessible(view)->text(QAccessible::Description).contains(label->text()),
             qPrintable(accessible(view)->text(QAccessible::Description)));

    // A new list: the line and the grid's description change with it, and that is told.
    if (grid == QLatin1String("dbgPadrao") && line == QLatin1String("dbsPadrao")) {
        told().clear();
        // Going to a branch without orders makes the count line change, and the log was emptied
        // just before, so the events found now belong to this load.
        loadBranch(QString::fromLatin1(DeliveryHarness::BranchWithoutOrders));
        QTRY_VERIFY(namesChangedOf(label));
        QVERIFY(accessible(view)->text(QAccessible::Description).contains(label->text()));
        bool described = false;
        for (const Told& entry : std::as_const(told()))
            described = described || (entry.object == view && entry.type == QAccessible::DescriptionChanged);
        QVERIFY(described);
    }
}

void ScreenAccessibilityTest::busyLineIsAnnouncedStatus()
{
    loadBranch(QStringLiteral("1"));
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    // The box that covers a call while it lasts is a status bar whose text was told as it came.
    auto* box = screen()->findChild<QLabel*>(QStringLiteral("ShowAvi"));
    QVERIFY(box);
    QCOMPARE(accessible(box)->role(), QAccessible::StatusBar);
    // Collects the names as they were logged when each event came. The label itself may show
    // something else by now, so its present text would prove nothing.
    QStringList said;
    for (const Told& entry : std::as_const(told())) {
        if (entry.object == box && entry.type == QAccessible::NameChanged)
            said.append(entry.name);
    }
    QVERIFY2(said.contains(QStringLiteral("Aguarde, consultando dados...")), qPrintable(said.join(QLatin1String(" | "))));
}

void ScreenAccessibilityTest::pageTabShownIsSelected()
{
    loadBranch(QStringLiteral("1"));
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    QTabBar* bar = screen()->pgcPadrao->tabBar();
    QAccessibleInterface* tabs = accessible(bar);
    QCOMPARE(tabs->role(), QAccessible::PageTabList);
    QCOMPARE(tabs->childCount(), 3);
    // Lists the names of the selected tabs and adds a marker for a child that isn't a selectable
    // page tab. Comparing the result with a one-name list thus proves both that one tab alone is
    // selected and that its neighbours are proper tabs.
    const auto selected = [&] {
        QStringList names;
        for (int i = 0; i < tabs->childCount(); ++i) {
            QAccessibleInterface* tab = tabs->child(i);
            if (tab->role() != QAccessible::PageTab || !tab->state().selectable)
                names.append(QStringLiteral("<no selectable tab>"));
            else if (tab->state().selected)
                names.append(tab->text(QAccessible::Name));
        }
        return names;
    };
    // The tab's text may carry an ampersand that marks its shortcut letter. The spoken name
    // doesn't, so it is taken out before comparing.
    QCOMPARE(selected(), QStringList{screen()->pgcPadrao->tabText(0).remove(QLatin1Char('&'))});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshItens);
    QCOMPARE(selected(), QStringList{QStringLiteral("Itens do Pedido")});
    // The tab's press shows its page, as a click would.
    tabs->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshPadrao);
}

void ScreenAccessibilityTest::filterDialogIsAModalDialogWithNamedEdits()
{
    loadBranch(QStringLiteral("1"));
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    inFilterDialog(*m_harness, [](TfrmFiltConsDelivery* filter) {
        QAccessibleInterface* window = accessible(filter);
        QCOMPARE(window->role(), QAccessible::Dialog);
        QVERIFY(window->state().modal);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Filtro da Consulta Delivery"));
        QCOMPARE(nameOf(filter->btpCliente), QStringLiteral("Escolher clientes"));
        QCOMPARE(nameOf(filter->btpConsumidor), QStringLiteral("Escolher consumidores"));
        // Pairs each date edit with its expected name and that of its calendar button, so both go
        // through the same checks.
        const struct {
            TDateEdit* edit;
            QString name;
            QString calendar;
        } dates[] = {{filter->dtpInicial, "Inicial", "Calendário da data inicial"},
                     {filter->dtpFinal, "Final", "Calendário da data final"}};
        for (const auto& date : dates) {
            // The edit that takes the focus carries the label's name, not only its container.
            date.edit->SetDate(QDate());
            // The focus is given to the container, and the inner edit is expected to receive it.
            date.edit->setFocus();
            QTRY_VERIFY(date.edit->Edit()->hasFocus());
            QAccessibleInterface* edit = accessible(date.edit->Edit());
            QCOMPARE(edit->text(QAccessible::Name), date.name);
            QCOMPARE(nameOf(date.edit->findChild<QToolButton*>(QStringLiteral("calendarButton"))), date.calendar);
            // Nothing typed reads as nothing, not as the mask's slashes.
            QCOMPARE(edit->text(QAccessible::Value), QString());
            QCOMPARE(edit->textInterface()->characterCount(), 0);
            // An end offset of -1 stands for the end of the text, so this asks for everything
            // there is.
            QCOMPARE(edit->textInterface()->text(0, -1), QString());
            date.edit->SetDate(QDate(2026, 12, 18));
            QCOMPARE(edit->text(QAccessible::Value), QStringLiteral("18/12/2026"));
            // The full date has ten characters, so offsets 0 to 10 cover it from the first digit
            // of the day to the last of the year.
            QCOMPARE(edit->textInterface()->text(0, 10), QStringLiteral("18/12/2026"));
            date.edit->SetDate(QDate());
        }
        // Ends the dialog without confirming.
        filter->sbtFechar->click();
    });
}

void ScreenAccessibilityTest::tabLeavesEveryGrid_data()
{
    QTest::addColumn<QString>("grid");
    QTest::newRow("orders") << "dbgPadrao";
    QTest::newRow("items") << "dbgItens";
    QTest::newRow("receipts") << "dbgReceb";
}

void ScreenAccessibilityTest::tabLeavesEveryGrid()
{
    QFETCH(QString, grid);
    auto* view = screen()->findChild<TDBGrid*>(grid);
    loadBranch(QStringLiteral("1"));
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    if (grid != QLatin1String("dbgPadrao")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        if (grid == QLatin1String("dbgReceb"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    }
    QTRY_VERIFY(view->hasFocus());
    // The arrow step below needs a cell to stand on, so an empty grid fails here with a clear
    // cause.
    QVERIFY(view->model()->rowCount() > 0);
    // The arrows walk the cells; one Tab leaves the grid.
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Right);
    // From column 0, one press of Right has to land on column 1, which shows that the arrows stay
    // inside the grid.
    QCOMPARE(view->currentIndex().column(), 1);
    QTest::keyClick(view, Qt::Key_Tab);
    // Looks at once, without retrying: the focus must have moved by the time the key press
    // returns.
    QVERIFY(!view->hasFocus());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(ScreenAccessibilityTest)
#include "tst_screen_accessibility.moc"
