// Grid rendering of the delivery screen: the three grids painted offscreen through a canvas
// that records every drawing operation with the colours in force, plus one paint with the real
// painter canvas whose pixels are checked.

#include "runtime/Application.h"
#include "grid/Canvas.h"
#include "platform/FormFont.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "runtime/Context.h"
#include "controls/DBControls.h"
#include "grid/DBGrid.h"
#include "DataSource.h"
#include "Field.h"
#include "Formats.h"
#include "controls/Pagecontrol98.h"
#include "forms/Panel.h"
#include "ScriptedInteraction.h"
#include "Settings.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QImage>
#include <QTemporaryDir>
#include "PacketFor.h"
#include "RecordingCanvas.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// ---- Packets ----------------------------------------------------------------------------

const QDateTime orderTime(QDate(2026, 12, 17), QTime(9, 5));

// Eight values in the declared order of the order fields; the ninth, the order value, is left out
// and tests that need it append it with <<. The notes end in the order number, so the memo's text
// tells which order is current.
QVector<QVariant> order(const QVariant& situation, const QString& number = QStringLiteral("0000000042"),
                        const QString& client = QStringLiteral("Padaria São José Ltda"))
{
    return {situation, number, orderTime, QStringLiteral("01"), client, QStringLiteral("Maria das Dores"),
            QStringLiteral("João"), QStringLiteral("Notas do pedido ") + number};
}

// The defaults add up to a unit value of 10.5 + 1.25 = 11.75. Code and quantity are variants, as
// are both parts of the unit value, so that a test can pass a null for one cell and keep the rest
// of the row ordinary.
QVector<QVariant> item(const QVariant& code, const QVariant& quantity, const QVariant& sale = 10.5,
                       const QVariant& client = 1.25)
{
    return {QStringLiteral("001"), code, QStringLiteral("123"), QStringLiteral("Pão francês"), quantity, sale, client};
}

// The type and the value vary, being the two columns whose text the grid treats specially; the
// fixed time has seconds so that the date column's full text can be checked.
QVector<QVariant> receipt(const QVariant& type, const QVariant& value)
{
    return {QStringLiteral("0000000001"), type, QDateTime(QDate(2026, 12, 17), QTime(10, 30, 15)),
            QStringLiteral("Dinheiro"), value};
}

// Turns a cell's operations into one comparable string such as "fill,fill,text,focus", so a failed
// comparison prints the whole drawing order at once.
QString kindsOf(const QList<Op>& ops)
{
    QStringList kinds;
    for (const Op& op : ops) {
        // Indexed by the numeric value of the operation's kind, so the names must stay in the
        // order of that enumeration. A kind added there without a name here would read past the
        // end of the array.
        static const char* const names[] = {"fill", "text", "focus", "measure"};
        kinds.append(QLatin1String(names[op.kind]));
    }
    return kinds.join(QLatin1Char(','));
}

// Colours are compared through this text so that a failure prints, for example, 0x8000 and not
// 32768.
QString hex(TColor colour)
{
    return QStringLiteral("0x%1").arg(colour, 0, 16);
}

/// The rows whose cells were drawn on the highlight in the last paint, with their columns.
QMap<int, QList<int>> highlightedCells(const Recorder& recorder, const TDBGrid* g)
{
    // A cell counts as highlighted when its text was written with the highlight as background.
    // Reading the text operation and not the fills means that a highlight painted but then written
    // over in another background would not count.
    QMap<int, QList<int>> result;
    for (const Cell* cell : recorder.cellsOf(g)) {
        const Op* text = cell->textOp();
        if (text && text->brush == clHighlight)
            result[cell->row()].append(cell->column());
    }
    // Sorted so that the result can be compared with a literal list whatever order the grid
    // painted its cells in.
    for (QList<int>& columns : result)
        std::sort(columns.begin(), columns.end());
    return result;
}

/// The widget that Tab (or Shift+Tab) leads to from `from`.
QWidget* nextTabStop(QWidget* from, bool forward = true)
{
    // The focus chain is a ring, so the walk stops when it comes back to the start and then
    // answers null. It goes over hidden and disabled widgets and those that do not take focus by
    // Tab, which are in the chain too.
    for (QWidget* w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            return w;
    }
    return nullptr;
}

QWidget* previousTabStop(QWidget* from)
{
    return nextTabStop(from, false);
}

} // namespace

// Every data row gets its own visible screen whose three grids draw into a recorder. A test loads
// packets into the data sets, shows the page of the grid it looks at, paints, and then reads back
// the recorded cells. The last group of tests puts the real canvas back and examines pixels.
class GridRenderingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void orderRowTextTakesItsOwnSituationColour_data();
    void orderRowTextTakesItsOwnSituationColour();
    void orderCellsShowTheirFieldsEditText();
    void detailRowsTakeTheCurrentOrdersColour_data();
    void detailRowsTakeTheCurrentOrdersColour();
    void detailRowsChangeColourTogetherWhenReloadedForAnotherOrder_data();
    void detailRowsChangeColourTogetherWhenReloadedForAnotherOrder();
    void selectedCellsUseHighlightAndFocusFrameComesLast_data();
    void selectedCellsUseHighlightAndFocusFrameComesLast();
    void orderSelectionFollowsClicksAndTheCursor();
    void detailSelectionFollowsArrowKeys_data();
    void detailSelectionFollowsArrowKeys();
    void focusFrameFollowsTheActiveMdiChild();
    void numbersAreRightAlignedWithLocaleDecimals_data();
    void numbersAreRightAlignedWithLocaleDecimals();
    void rightAlignedNumbersFollowAColumnResize();
    void nullValuesLeaveAnEmptyCellAtTheLeft_data();
    void nullValuesLeaveAnEmptyCellAtTheLeft();
    void unitValueIsAlwaysANumber();
    void receiptTypeCodesReadAsTheirTexts_data();
    void receiptTypeCodesReadAsTheirTexts();
    void productCodeIsLaidIntoTheProductMask_data();
    void productCodeIsLaidIntoTheProductMask();
    void productMaskIsFetchedForEveryCell();
    void onlyVisibleCellsArePainted();
    void gridsShowTheirColumnsInOrder_data();
    void gridsShowTheirColumnsInOrder();
    void detailGridsPaintOnInfoBackgroundWithTheirFont_data();
    void detailGridsPaintOnInfoBackgroundWithTheirFont();
    void closedDataSetsPaintNoCells_data();
    void closedDataSetsPaintNoCells();
    void notesMemoFollowsTheCurrentOrder();
    void nameLabelShowsTheCurrentClient();
    void realPaintShowsEachOrderInItsColour();
    void realPaintShowsDetailRowsInTheCurrentOrdersColour_data();
    void realPaintShowsDetailRowsInTheCurrentOrdersColour();
    void realPaintShowsOneFocusFrameOnTheHighlight_data();
    void realPaintShowsOneFocusFrameOnTheHighlight();

private:
    TDBGrid* grid(const QString& name) const;
    /// Shows the page that holds the grid, without running the page-change routine (which
    /// would fetch the detail from the server).
    void showPageOf(TDBGrid* grid);
    // Makes the window active as well, because a widget in an inactive window does not report
    // focus.
    void focusGrid(TDBGrid* grid);
    void loadOrders(const QVector<QVector<QVariant>>& rows);

    // Holds the settings file of one data row, so a product mask written by one row cannot reach
    // the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedInteraction> m_person;
    std::unique_ptr<TfrmConsDelivery> m_screen;
    // A plain member that outlives each screen, so its contents have to be cleared by hand between
    // rows.
    Recorder m_recorder;
};

// Runs before every data row. The settings path, the locale and the scripted person are set up
// ahead of the screen, so that building and showing it already happens under them.
void GridRenderingTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    TSettings::setFilePath(m_dir->filePath(QStringLiteral("retaguarda.ini")));
    // Expected texts such as "2,500" and "17/12/2026" depend on this locale and would otherwise
    // follow the machine's.
    SetUserLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_person = std::make_unique<ScriptedInteraction>();
    m_screen = std::make_unique<TfrmConsDelivery>();
    // The branch panel's enter and exit load and close the orders; the grids are tested alone.
    m_screen->panFiltro->OnEnter = nullptr;
    m_screen->panFiltro->OnExit = nullptr;
    // Wide enough for all columns of the three grids to be in view, which the tests that count
    // painted cells per row rely on.
    m_screen->resize(1000, 700);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    // From here on the grids paint into the recorder. Tests of real pixels undo this by setting
    // the grid's CanvasFactory to null.
    for (TDBGrid* g : {m_screen->dbgPadrao, m_screen->dbgItens, m_screen->dbgReceb})
        m_recorder.install(g);
}

void GridRenderingTest::cleanup()
{
    // Copied out because the person is destroyed before the check. The check itself comes last,
    // since a failing QVERIFY2 returns at once and would skip the resets, leaving the next row to
    // start with this one's state.
    const QStringList errors = m_person->errors;
    m_screen.reset();
    // Cells are looked up by grid pointer, and a later screen's grid may get the address of a
    // destroyed one, so nothing recorded may be carried over.
    m_recorder.clear();
    m_person.reset();
    TContext::current().reset();
    m_dir.reset();
    // No handler of the screen reported an error while the grids were painted and driven.
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

// Gives null for an unknown name. The test macros return without a value and cannot be used in a
// function that has a result, so checking is up to the caller.
TDBGrid* GridRenderingTest::grid(const QString& name) const
{
    auto* found = m_screen->findChild<TDBGrid*>(name);
    return found;
}

// Any grid other than the two detail grids is taken to be on the order page. When the wait fails,
// the macro leaves only this helper: the failure is recorded, but the calling test goes on.
void GridRenderingTest::showPageOf(TDBGrid* g)
{
    TTabSheet* page = g == m_screen->dbgItens ? m_screen->tshItens
                      : g == m_screen->dbgReceb ? m_screen->tshReceb
                                                : m_screen->tshPadrao;
    // Enabled before being activated, since the tests fill the data sets directly and do not
    // depend on the screen having made the page available.
    page->SetTabEnabled(true);
    m_screen->pgcPadrao->SetActivePage(page);
    QTRY_VERIFY(g->isVisible());
    // Lets pending layout and paint events run, so that cell rectangles read afterwards are the
    // final ones and a later paint is not mixed with leftovers of the page change.
    QCoreApplication::processEvents();
}

void GridRenderingTest::focusGrid(TDBGrid* g)
{
    m_screen->activateWindow();
    // Has to precede setFocus: until the window is active the wait for hasFocus() below would run
    // out.
    QVERIFY(QTest::qWaitForWindowActive(m_screen.get()));
    g->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(g->hasFocus());
}

// Replaces the whole order list and leaves its first row current, so tests that look at plain rows
// read row 1 or later, or move first.
void GridRenderingTest::loadOrders(const QVector<QVector<QVariant>>& rows)
{
    m_screen->cdsDelivery->SetData(packetFor(m_screen->cdsDelivery, rows));
}

// ---- Order grid -------------------------------------------------------------------------

void GridRenderingTest::orderRowTextTakesItsOwnSituationColour_data()
{
    // TColor keeps red in the lowest byte, so 0xFF0000 is blue, 0x8000 is the darker green and
    // 0xFF is red. Red is not just for "C": other, lower-case, empty and null codes end there too,
    // though without an abbreviation.
    QTest::addColumn<QVariant>("situation");
    QTest::addColumn<TColor>("colour");
    QTest::addColumn<QString>("abbreviation");
    QTest::newRow("pending") << QVariant(QStringLiteral("P")) << TColor(0xFF0000) << "Pe.";
    QTest::newRow("concluded") << QVariant(QStringLiteral("F")) << TColor(0x8000) << "Co.";
    QTest::newRow("cancelled") << QVariant(QStringLiteral("C")) << TColor(0xFF) << "Ca.";
    QTest::newRow("other code") << QVariant(QStringLiteral("X")) << TColor(0xFF) << "";
    QTest::newRow("lower-case p") << QVariant(QStringLiteral("p")) << TColor(0xFF) << "";
    QTest::newRow("empty") << QVariant(QString()) << TColor(0xFF) << "";
    QTest::newRow("null") << QVariant() << TColor(0xFF) << "";
}

void GridRenderingTest::orderRowTextTakesItsOwnSituationColour()
{
    QFETCH(QVariant, situation);
    QFETCH(TColor, colour);
    QFETCH(QString, abbreviation);
    // The current (selected) row is another one, of another colour, so that only the row's own
    // situation can give the colour.
    const QVariant other = colour == 0xFF0000 ? QVariant(QStringLiteral("F")) : QVariant(QStringLiteral("P"));
    // The tested order lies between two of another colour: green neighbours for the pending case,
    // blue ones for the rest. Row 0 is current and drawn highlighted, so row 1 shows the plain
    // colours.
    loadOrders({order(other, QStringLiteral("1")), order(situation, QStringLiteral("2")), order(other, QStringLiteral("3"))});
    TDBGrid* g = m_screen->dbgPadrao;
    m_recorder.paint(g);

    const int columns = int(g->Columns().size());
    for (int column = 0; column < columns; ++column) {
        const Cell* cell = m_recorder.cell(g, 1, column);
        QVERIFY2(cell, qPrintable(QStringLiteral("column %1 not painted").arg(column)));
        // drawing() gives what was put on the cell, without the text measurements that ops also
        // holds; hence exactly two operations even for the money column, which is measured first.
        const QList<Op> ops = cell->drawing();
        QCOMPARE(ops.size(), 2);
        QCOMPARE(ops[0].kind, Op::Fill);
        QCOMPARE(ops[0].rect, g->visualRect(g->model()->index(1, column)));
        QCOMPARE(hex(ops[0].brush), hex(g->Color));
        QCOMPARE(ops[1].kind, Op::Text);
        QCOMPARE(hex(ops[1].font), hex(colour));
        // The rows here have no order value, so the money text is empty and has no width.
        // topRight() is left + width - 1, and one more to the left is left + width - 2: the usual
        // 2 pixels inside the right edge.
        QCOMPARE(hex(ops[1].brush), hex(g->Color));
        // Text from the left, money from the right.
        if (g->Columns()[column]->Field() != m_screen->cdsDeliveryVRTOTVENDPV)
            QCOMPARE(ops[1].at, ops[0].rect.topLeft() + QPoint(2, 2));
        else
            QCOMPARE(ops[1].at, ops[0].rect.topRight() + QPoint(-1, 2));
    }
    // The first column is the situation, so the same paint also shows that unknown codes keep
    // their cell but leave it blank.
    QCOMPARE(m_recorder.textAt(g, 1, 0), abbreviation);
}

// The shown text is the field's own edit text: the situation appears as its abbreviation and the
// date in the user's locale. The value column, the eighth, is not compared because these rows
// bring no value.
void GridRenderingTest::orderCellsShowTheirFieldsEditText()
{
    loadOrders({order(QStringLiteral("P"), QStringLiteral("0000000042"), QStringLiteral("Padaria São José Ltda")),
                order(QStringLiteral("C"), QStringLiteral("0000000043"), QStringLiteral("Mercado Bom Preço"))});
    TDBGrid* g = m_screen->dbgPadrao;
    m_recorder.paint(g);
    const QStringList first = {"Pe.", "0000000042", "17/12/2026 09:05:00", "01", "Padaria São José Ltda",
                               "Maria das Dores", "João"};
    const QStringList second = {"Ca.", "0000000043", "17/12/2026 09:05:00", "01", "Mercado Bom Preço",
                                "Maria das Dores", "João"};
    for (int column = 0; column < first.size(); ++column) {
        QCOMPARE(m_recorder.textAt(g, 0, column), first[column]);
        QCOMPARE(m_recorder.textAt(g, 1, column), second[column]);
    }
}

// ---- Detail grids -----------------------------------------------------------------------

void GridRenderingTest::detailRowsTakeTheCurrentOrdersColour_data()
{
    // Both grids run through the same situations, since each has its own drawing code path to the
    // current order's colour. The null row shows that a missing situation still gives a colour,
    // the same red as a cancelled order.
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QVariant>("situation");
    QTest::addColumn<TColor>("colour");
    for (const char* name : {"dbgItens", "dbgReceb"}) {
        QTest::addRow("%s pending", name) << name << QVariant(QStringLiteral("P")) << TColor(0xFF0000);
        QTest::addRow("%s concluded", name) << name << QVariant(QStringLiteral("F")) << TColor(0x8000);
        QTest::addRow("%s cancelled", name) << name << QVariant(QStringLiteral("C")) << TColor(0xFF);
        QTest::addRow("%s null", name) << name << QVariant() << TColor(0xFF);
    }
}

void GridRenderingTest::detailRowsTakeTheCurrentOrdersColour()
{
    QFETCH(QString, gridName);
    QFETCH(QVariant, situation);
    QFETCH(TColor, colour);
    // The order grid's other rows have other situations: only the current one counts.
    loadOrders({order(QStringLiteral("F"), "1"), order(situation, "2"), order(QStringLiteral("P"), "3")});
    // The tested order is the middle one, and at least one neighbour differs from it in every data
    // row. A grid that took its colour from the first or last order, or from the row number, would
    // fail in some of them.
    m_screen->cdsDelivery->MoveTo(1);
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002004", 2.0),
                                                               item("01002005", 3.0)}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("S", 2.0),
                                                               receipt("T", 3.0)}));
    TDBGrid* g = grid(gridName);
    showPageOf(g);
    m_recorder.paint(g);
    // Row 0 holds the current cell; rows 1 and 2 are plain.
    for (int row = 1; row < 3; ++row) {
        // Both detail grids have four columns, and all of them must agree, whether a cell is
        // written from the left or aligned to the right.
        for (int column = 0; column < 4; ++column) {
            const Cell* cell = m_recorder.cell(g, row, column);
            QVERIFY(cell);
            const Op* text = cell->textOp();
            QVERIFY(text);
            QCOMPARE(hex(text->font), hex(colour));
            // Plain detail cells are written on the tooltip background, so the colour of the text
            // is the only sign of the situation there.
            QCOMPARE(hex(text->brush), hex(clInfoBk));
        }
    }
}

void GridRenderingTest::detailRowsChangeColourTogetherWhenReloadedForAnotherOrder_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::newRow("items") << "dbgItens";
    QTest::newRow("receipts") << "dbgReceb";
}

void GridRenderingTest::detailRowsChangeColourTogetherWhenReloadedForAnotherOrder()
{
    QFETCH(QString, gridName);
    loadOrders({order(QStringLiteral("P"), "1"), order(QStringLiteral("F"), "2")});
    // Called twice with the same rows, so any change of colour between the two paints can only
    // come from the order that is current.
    const auto reloadDetail = [this] {
        m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002004", 2.0),
                                                                   item("01002005", 3.0)}));
        m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("S", 2.0),
                                                                   receipt("C", 3.0)}));
    };
    const auto coloursOfPlainRows = [this](TDBGrid* g) {
        // Collecting into a set makes one comparison cover all plain rows: a single row left in
        // the old colour would add a second member. Row 0 is left out because its current cell is
        // written in the highlight's text colour.
        QSet<TColor> colours;
        for (const Cell* cell : m_recorder.cellsOf(g)) {
            if (cell->row() > 0 && cell->textOp())
                colours.insert(cell->textOp()->font);
        }
        return colours;
    };
    reloadDetail();
    TDBGrid* g = grid(gridName);
    showPageOf(g);
    m_recorder.paint(g);
    QCOMPARE(coloursOfPlainRows(g), QSet<TColor>{clBlue});

    // Another order becomes current and its detail is loaded: the grid repaints by itself and
    // every row takes the new colour.
    m_screen->pgcPadrao->SetActivePage(m_screen->tshPadrao); // no fetch from the server on the move
    // Done while the order page is showing; the detail page is brought back only after the move,
    // and then the recorder is cleared.
    m_screen->cdsDelivery->MoveTo(1);
    showPageOf(g);
    // Must come after the page is shown and before the reload. The cells that the wait below finds
    // are then from the grid's own repaint and not from the page change.
    m_recorder.clear();
    reloadDetail();
    QTRY_VERIFY(!m_recorder.cellsOf(g).isEmpty());
    QCOMPARE(coloursOfPlainRows(g), QSet<TColor>{clGreen});
    // The reloaded set stands on its first row, and the grid's current cell with it.
    m_recorder.paint(g);
    // Only one cell and not a whole row: the detail grids highlight just the current cell, which
    // after a reload is the first column of the first row.
    QCOMPARE(highlightedCells(m_recorder, g), (QMap<int, QList<int>>{{0, {0}}}));
}

// ---- Selection and focus ----------------------------------------------------------------

void GridRenderingTest::selectedCellsUseHighlightAndFocusFrameComesLast_data()
{
    // Three grids, three situations and two focus states make eighteen rows, so the highlight is
    // shown to win over each situation's colour, with and without focus.
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QVariant>("situation");
    QTest::addColumn<bool>("focused");
    for (const char* name : {"dbgPadrao", "dbgItens", "dbgReceb"}) {
        for (const char* code : {"P", "F", "C"}) {
            QTest::addRow("%s %s focused", name, code) << name << QVariant(QString::fromLatin1(code)) << true;
            QTest::addRow("%s %s unfocused", name, code) << name << QVariant(QString::fromLatin1(code)) << false;
        }
    }
}

void GridRenderingTest::selectedCellsUseHighlightAndFocusFrameComesLast()
{
    QFETCH(QString, gridName);
    QFETCH(QVariant, situation);
    QFETCH(bool, focused);
    // Row 1 is the selected one and row 2 has the same situation.
    loadOrders({order(QStringLiteral("P"), "1"), order(situation, "2"), order(situation, "3")});
    m_screen->cdsDelivery->MoveTo(1);
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002004", 2.0),
                                                               item("01002005", 3.0)}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("S", 2.0),
                                                               receipt("T", 3.0)}));
    TDBGrid* g = grid(gridName);
    showPageOf(g);
    const bool orderGrid = g == m_screen->dbgPadrao;
    TClientDataSet* dataSet = orderGrid ? m_screen->cdsDelivery
                              : g == m_screen->dbgItens ? m_screen->cdsItens
                                                        : m_screen->cdsReceb;
    // The order set is already on row 1; moving a detail set there keeps both cases on the same
    // row for the checks that follow.
    if (!orderGrid)
        dataSet->MoveTo(1);
    const int currentColumn = 2;
    // Chooses the column, which the data set knows nothing of. The next check makes sure that
    // setting the grid's cell has left the record where it was.
    g->setCurrentIndex(g->model()->index(1, currentColumn));
    QCOMPARE(dataSet->CurrentRow(), 1);
    // In the unfocused case the focus is given to the page control explicitly, because the grid
    // could otherwise have received it when its page was shown.
    if (focused)
        focusGrid(g);
    else
        m_screen->pgcPadrao->setFocus(Qt::OtherFocusReason);
    QCOMPARE(g->hasFocus(), focused);

    m_recorder.paint(g);
    const TColor colour = situation.toString() == QLatin1String("P") ? clBlue
                          : situation.toString() == QLatin1String("F") ? clGreen
                                                                      : clRed;
    for (int column = 0; column < 4; ++column) {
        const Cell* cell = m_recorder.cell(g, 1, column);
        QVERIFY(cell);
        const QList<Op> ops = cell->drawing();
        const QRect rect = g->visualRect(g->model()->index(1, column));
        const bool current = column == currentColumn;
        // The order grid selects whole rows; the detail grids only the current cell.
        const bool selected = orderGrid || current;
        const bool frame = current && focused;
        // Builds the expected sequence in painting order. The current focused cell gives
        // "fill,fill,text,focus", a plain cell of a detail grid "fill,text". The frame has to be
        // last, or the highlight fill would cover it.
        QStringList expected = {QStringLiteral("fill")};
        if (selected)
            expected.append(QStringLiteral("fill"));
        expected.append(QStringLiteral("text"));
        if (frame)
            expected.append(QStringLiteral("focus"));
        QCOMPARE(kindsOf(ops), expected.join(QLatin1Char(',')));
        QCOMPARE(ops[0].rect, rect);
        QCOMPARE(hex(ops[0].brush), hex(g->Color));
        if (selected) {
            QCOMPARE(ops[1].rect, rect);
            QCOMPARE(hex(ops[1].brush), hex(clHighlight));
        }
        // The highlight is a second fill over the ordinary one, so it moves the text from position
        // 1 to position 2.
        const Op& text = ops[selected ? 2 : 1];
        QCOMPARE(hex(text.font), hex(selected ? clCaptionText : colour));
        QCOMPARE(hex(text.brush), hex(selected ? clHighlight : g->Color));
        if (frame) {
            // The frame follows the edge of the whole cell and is drawn with the highlight still
            // in force as background.
            QCOMPARE(ops.last().rect, rect);
            QCOMPARE(hex(ops.last().brush), hex(clHighlight));
        }
    }
    // No other row carries a selection or a frame.
    for (const Cell* cell : m_recorder.cellsOf(g)) {
        if (cell->row() == 1)
            continue;
        // Walks ops and not drawing(), so the measurements are included: even while measuring,
        // cells outside row 1 must not have the highlight set as their brush.
        for (const Op& op : cell->ops) {
            QVERIFY(op.kind != Op::Focus);
            QCOMPARE(hex(op.brush), hex(g->Color));
        }
    }
}

void GridRenderingTest::orderSelectionFollowsClicksAndTheCursor()
{
    loadOrders({order(QStringLiteral("P"), "1"), order(QStringLiteral("F"), "2"), order(QStringLiteral("C"), "3")});
    TDBGrid* g = m_screen->dbgPadrao;
    showPageOf(g);
    // All eight columns of the order grid, which highlights the complete row of the current order.
    const QList<int> wholeRow = {0, 1, 2, 3, 4, 5, 6, 7};

    // A click on a cell makes its order current: the memo follows, the grid repaints by itself.
    m_recorder.clear();
    // visualRect() answers in viewport coordinates, so the click goes to the viewport; sent to the
    // grid itself it would land off by the height of the titles.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(2, 4)).center());
    QCOMPARE(m_screen->cdsDelivery->CurrentRow(), 2);
    QCOMPARE(m_screen->dbmDelivery->toPlainText(), QStringLiteral("Notas do pedido 3"));
    QTRY_VERIFY(!m_recorder.cellsOf(g).isEmpty());
    m_recorder.paint(g);
    QCOMPARE(highlightedCells(m_recorder, g), (QMap<int, QList<int>>{{2, wholeRow}}));
    const Cell* focusedCell = nullptr;
    for (const Cell* cell : m_recorder.cellsOf(g)) {
        // The frame is the last operation of its cell, so looking at the end is enough. The check
        // inside the loop fails as soon as a second cell has one.
        if (cell->drawing().last().kind == Op::Focus) {
            QVERIFY(!focusedCell);
            focusedCell = cell;
        }
    }
    QVERIFY(focusedCell);
    // The frame is on the very cell that was clicked, not on the first cell of the row, so the
    // grid keeps the column as well as the record.
    QCOMPARE(focusedCell->index(), g->model()->index(2, 4));

    // The data set moves on its own: the highlighted row goes with it.
    m_recorder.clear();
    // Moved through the data set and not the grid, and without calling paint: the wait below
    // succeeds only if the grid hears of the move and repaints by itself.
    m_screen->cdsDelivery->MoveTo(0);
    QTRY_VERIFY(!m_recorder.cellsOf(g).isEmpty());
    m_recorder.paint(g);
    QCOMPARE(highlightedCells(m_recorder, g), (QMap<int, QList<int>>{{0, wholeRow}}));
    // The row that lost the highlight goes back to its own situation's colour, the red of "C".
    QCOMPARE(m_recorder.cell(g, 2, 0)->textOp()->font, clRed);
}

void GridRenderingTest::detailSelectionFollowsArrowKeys_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::newRow("items") << "dbgItens";
    QTest::newRow("receipts") << "dbgReceb";
}

void GridRenderingTest::detailSelectionFollowsArrowKeys()
{
    QFETCH(QString, gridName);
    loadOrders({order(QStringLiteral("F"))});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002004", 2.0)}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("S", 2.0)}));
    TDBGrid* g = grid(gridName);
    // Taken through the grid's data source, so the same steps serve for either detail grid.
    TDataSet* dataSet = g->DataSource()->DataSet();
    showPageOf(g);
    focusGrid(g);
    // A known starting cell, set after the focus has arrived, so that each key press has one
    // possible result.
    g->setCurrentIndex(g->model()->index(0, 0));
    m_recorder.paint(g);
    QCOMPARE(highlightedCells(m_recorder, g), (QMap<int, QList<int>>{{0, {0}}}));

    // A sideways step changes the grid's cell but not the record; the cell left behind must return
    // to the order's green.
    QTest::keyClick(g, Qt::Key_Right);
    QVERIFY(g->hasFocus());
    m_recorder.paint(g);
    QCOMPARE(highlightedCells(m_recorder, g), (QMap<int, QList<int>>{{0, {1}}}));
    QCOMPARE(m_recorder.cell(g, 0, 0)->textOp()->font, clGreen);

    // Down moves the data set to its second row and keeps column 1, so the highlight is found at
    // row 1, column 1.
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(dataSet->CurrentRow(), 1);
    m_recorder.paint(g);
    QCOMPARE(highlightedCells(m_recorder, g), (QMap<int, QList<int>>{{1, {1}}}));
    QCOMPARE(m_recorder.cell(g, 1, 1)->drawing().last().kind, Op::Focus);

    QTest::keyClick(g, Qt::Key_Left);
    m_recorder.paint(g);
    QCOMPARE(highlightedCells(m_recorder, g), (QMap<int, QList<int>>{{1, {0}}}));

    // Tab leaves the grid, as from the order grid, and keeps its current cell.
    QTest::keyClick(g, Qt::Key_Tab);
    // Tab goes to the next widget and does not step through cells, so coming back to the grid
    // finds the same cell current.
    QVERIFY(!g->hasFocus());
    QCOMPARE(g->currentIndex(), g->model()->index(1, 0));
}

void GridRenderingTest::focusFrameFollowsTheActiveMdiChild()
{
    // The screen as the host shows it: an MDI child of the main form, beside another child.
    m_screen.reset();
    // Declared before the application object and the screen, so the main window and its MDI area
    // are destroyed after both.
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(1000, 700);
    main.show();
    TApplication application(&main, area);
    auto* other = new QLineEdit;
    QMdiSubWindow* otherWindow = area->addSubWindow(other);
    otherWindow->show();
    // The pointer clears itself if the screen is destroyed along with its window, which keeps the
    // delete at the end valid in either case.
    QPointer<TfrmConsDelivery> screen = new TfrmConsDelivery;
    // This is a second screen, not the one prepared before the test, so the branch panel's
    // handlers have to be taken off again.
    screen->panFiltro->OnEnter = nullptr;
    screen->panFiltro->OnExit = nullptr;
    screen->Show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // Without an MDI window of its own the screen would be a separate top-level window, and
    // switching children would not move the focus as this test needs.
    QVERIFY(screen->MdiWindow());
    screen->MdiWindow()->resize(900, 600);
    // The recorder was attached to the grids of the screen destroyed above, so this grid needs its
    // own installation.
    m_recorder.install(screen->dbgPadrao);
    screen->cdsDelivery->SetData(packetFor(screen->cdsDelivery, {order(QStringLiteral("P"), "1"), order(QStringLiteral("F"), "2")}));
    TDBGrid* g = screen->dbgPadrao;
    g->setCurrentIndex(g->model()->index(1, 3));
    g->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(g->hasFocus());

    // Gathers the framed cells of the whole grid, so comparing with a list of one index also
    // excludes a second frame.
    const auto frames = [&] {
        QList<QModelIndex> result;
        for (const Cell* cell : m_recorder.cellsOf(g)) {
            if (cell->drawing().last().kind == Op::Focus)
                result.append(cell->index());
        }
        return result;
    };
    m_recorder.paint(g);
    QCOMPARE(frames(), QList<QModelIndex>{g->model()->index(1, 3)});

    // Another child becomes active: the frame goes, the grid repainting by itself; the
    // highlight of the current row stays.
    m_recorder.clear();
    // The recorder was emptied just before, so finding cell (1, 3) again means that losing the
    // focus made the grid repaint unasked.
    area->setActiveSubWindow(otherWindow);
    QTRY_VERIFY(other->hasFocus());
    QTRY_VERIFY(m_recorder.cell(g, 1, 3));
    m_recorder.paint(g);
    QVERIFY(frames().isEmpty());
    // The highlight marks the current order and does not depend on focus; only the frame does.
    QCOMPARE(highlightedCells(m_recorder, g), (QMap<int, QList<int>>{{1, {0, 1, 2, 3, 4, 5, 6, 7}}}));

    // Back to the screen: the grid has the focus again, and its frame.
    area->setActiveSubWindow(screen->MdiWindow());
    QTRY_VERIFY(g->hasFocus());
    m_recorder.paint(g);
    QCOMPARE(frames(), QList<QModelIndex>{g->model()->index(1, 3)});
    // Deleted here, while the main window and the application object still exist; both go only
    // when the function ends.
    delete screen;
}

// ---- Numbers ----------------------------------------------------------------------------

void GridRenderingTest::numbersAreRightAlignedWithLocaleDecimals_data()
{
    // Three formats are told apart. Quantities have three decimals and no grouping (1234.5678
    // gives "1234,568"), unit and receipt values two decimals without grouping ("12345,50"), and
    // order values two with grouping ("12.345,50"). The zero rows make sure that a zero is written
    // out and not left blank as a null is.
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("quantity 2.5") << "dbgItens" << "QTPRODVENDPV" << QVariant(2.5) << "2,500";
    QTest::newRow("quantity 1234.5678, no grouping") << "dbgItens" << "QTPRODVENDPV" << QVariant(1234.5678) << "1234,568";
    QTest::newRow("quantity 0") << "dbgItens" << "QTPRODVENDPV" << QVariant(0.0) << "0,000";
    QTest::newRow("quantity 0.0004 rounds to zero") << "dbgItens" << "QTPRODVENDPV" << QVariant(0.0004) << "0,000";
    QTest::newRow("unit value 11.75") << "dbgItens" << "VRUNIT" << QVariant(11.75) << "11,75";
    QTest::newRow("unit value 0") << "dbgItens" << "VRUNIT" << QVariant(0.0) << "0,00";
    QTest::newRow("unit value 12345.5") << "dbgItens" << "VRUNIT" << QVariant(12345.5) << "12345,50";
    QTest::newRow("receipt value -3.5") << "dbgReceb" << "VRMOVIVEND2" << QVariant(-3.5) << "-3,50";
    QTest::newRow("receipt value 1500") << "dbgReceb" << "VRMOVIVEND2" << QVariant(1500.0) << "1500,00";
    QTest::newRow("receipt value 0") << "dbgReceb" << "VRMOVIVEND2" << QVariant(0.0) << "0,00";
    QTest::newRow("order value 12345.5, in money") << "dbgPadrao" << "VRTOTVENDPV" << QVariant(12345.5) << "12.345,50";
    QTest::newRow("order value 0") << "dbgPadrao" << "VRTOTVENDPV" << QVariant(0.0) << "0,00";
    QTest::newRow("order value 1234567.891") << "dbgPadrao" << "VRTOTVENDPV" << QVariant(1234567.891) << "1.234.567,89";
}

void GridRenderingTest::numbersAreRightAlignedWithLocaleDecimals()
{
    QFETCH(QString, gridName);
    QFETCH(QString, fieldName);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    // The order's value closes its row.
    loadOrders({order(QStringLiteral("P")) << 1.0, order(QStringLiteral("P"), QStringLiteral("0000000043")) << value});
    // The unit value is the sum of two values: the whole value goes in the sale value.
    if (fieldName == QLatin1String("VRUNIT"))
        m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002003", 1.0, value, QVariant())}));
    else
        m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002003", value)}));
    // The value under test is in row 1 of each set, away from the highlighted current cell in row
    // 0.
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("E", value)}));
    TDBGrid* g = grid(gridName);
    showPageOf(g);
    m_recorder.paint(g);
    // Found by field name and not by a fixed position, so the same steps work for all three grids.
    TColumn* column = g->ColumnByField(fieldName);
    QVERIFY(column);
    const Cell* cell = m_recorder.cell(g, 1, column->Index());
    QVERIFY(cell);
    const Op* drawn = cell->textOp();
    QVERIFY(drawn);
    QCOMPARE(drawn->text, text);
    const QRect rect = g->visualRect(g->model()->index(1, column->Index()));
    // The start is worked back from the right edge: "2,500" has five characters, so it begins at
    // left + width - (5 * CharWidth + 2).
    QCOMPARE(drawn->at, QPoint(rect.left() + column->Width() - (CharWidth * int(text.size()) + 2), rect.top() + 2));
    // The column's width is the width of its cells, so the text ends 2 pixels inside the cell,
    // as far from the right edge as other texts start from the left one.
    QCOMPARE(column->Width(), rect.width());
    // The same rule seen from the other end, with the cell's own rectangle in place of the
    // column's width. It would catch a Width() that counted the grid line beside the cell.
    QCOMPARE(drawn->at.x() + CharWidth * int(text.size()), rect.left() + rect.width() - 2);
    // Measured in the column's font before the cell is filled.
    QCOMPARE(cell->ops.first().kind, Op::Measure);
    // The measured text must be the drawn text, in the font it is drawn with; a width taken from
    // anything else would shift the start of the number.
    QCOMPARE(cell->ops.first().text, text);
    QCOMPARE(cell->ops.first().qfont, g->font());
}

void GridRenderingTest::rightAlignedNumbersFollowAColumnResize()
{
    loadOrders({order(QStringLiteral("P"))});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 2.5), item("01002003", 1234.5678)}));
    TDBGrid* g = m_screen->dbgItens;
    showPageOf(g);
    TColumn* quantity = g->ColumnByField(QStringLiteral("QTPRODVENDPV"));
    TColumn* unit = g->ColumnByField(QStringLiteral("VRUNIT"));
    // A narrower, a much wider and a very narrow column. For the eight characters of "1234,568"
    // the start moves left of the cell once 8 * CharWidth + 2 exceeds the width, while the end
    // stays in place.
    for (const int sectionWidth : {60, 140, 40}) {
        // Emptied before the resize, so the wait below cannot be satisfied by cells recorded at
        // the previous width.
        m_recorder.clear();
        g->setColumnWidth(quantity->Index(), sectionWidth);
        const int width = quantity->Width();
        // The column's Width() has to follow the resized cells at once, because the drawing code
        // aligns numbers by it.
        QCOMPARE(width, g->visualRect(g->model()->index(0, quantity->Index())).width());
        // The grid repaints by itself after the resize.
        QTRY_VERIFY(m_recorder.cell(g, 1, quantity->Index()));
        for (int row = 0; row < 2; ++row) {
            const QRect rect = g->visualRect(g->model()->index(row, quantity->Index()));
            const Op* text = m_recorder.cell(g, row, quantity->Index())->textOp();
            // The text ends 2 pixels inside the right edge, even when it is wider than the column.
            QCOMPARE(text->at.x() + CharWidth * int(text->text.size()), rect.left() + width - 2);
            // The column after it moves with the edge and stays aligned to its own edge.
            const QRect unitRect = g->visualRect(g->model()->index(row, unit->Index()));
            const Op* unitText = m_recorder.cell(g, row, unit->Index())->textOp();
            // The unit value has kept its own width but its left edge has moved, so a position
            // remembered from before the resize would miss here.
            QCOMPARE(unitText->at.x() + CharWidth * int(unitText->text.size()), unitRect.left() + unit->Width() - 2);
            QCOMPARE(unit->Width(), unitRect.width());
        }
    }
}

// One row per special way of making a cell's text: number formatting, the product mask and the
// receipt type's text. None of them may run on a null.
void GridRenderingTest::nullValuesLeaveAnEmptyCellAtTheLeft_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QString>("fieldName");
    QTest::newRow("quantity") << "dbgItens" << "QTPRODVENDPV";
    QTest::newRow("product code") << "dbgItens" << "CDARVPROD";
    QTest::newRow("receipt value") << "dbgReceb" << "VRMOVIVEND2";
    QTest::newRow("receipt type") << "dbgReceb" << "IDTIPOMOVIVE2";
}

void GridRenderingTest::nullValuesLeaveAnEmptyCellAtTheLeft()
{
    QFETCH(QString, gridName);
    QFETCH(QString, fieldName);
    loadOrders({order(QStringLiteral("F"))});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item(QVariant(), QVariant())}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt(QVariant(), QVariant())}));
    TDBGrid* g = grid(gridName);
    showPageOf(g);
    m_recorder.paint(g);
    TColumn* column = g->ColumnByField(fieldName);
    const Cell* cell = m_recorder.cell(g, 1, column->Index());
    QVERIFY(cell);
    // The text operation is still expected, only with an empty text: the cell is drawn in the
    // ordinary way and not skipped.
    const Op* text = cell->textOp();
    QVERIFY(text);
    QCOMPARE(text->text, QString());
    const QRect rect = g->visualRect(g->model()->index(1, column->Index()));
    // A null number takes the left position and not the right-aligned one. This differs from a
    // stored zero, which is written as "0,000" at the right edge.
    QCOMPARE(text->at, rect.topLeft() + QPoint(2, 2));
    QCOMPARE(hex(text->font), hex(clGreen));
}

// VRUNIT is the exception to blank nulls. Being a calculated sum it has a value even when both
// parts are null, so row 1 shows "0,00", and row 2 with just the client part shows "2,25".
void GridRenderingTest::unitValueIsAlwaysANumber()
{
    loadOrders({order(QStringLiteral("P"))});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002003", 1.0, QVariant(), QVariant()),
                                                               item("01002003", 1.0, QVariant(), 2.25)}));
    TDBGrid* g = m_screen->dbgItens;
    showPageOf(g);
    m_recorder.paint(g);
    const int column = g->ColumnByField(QStringLiteral("VRUNIT"))->Index();
    QCOMPARE(m_recorder.textAt(g, 1, column), QStringLiteral("0,00"));
    QCOMPARE(m_recorder.textAt(g, 2, column), QStringLiteral("2,25"));
    const QRect rect = g->visualRect(g->model()->index(1, column));
    // "0,00" has four characters, so it is aligned to the right like any other number.
    QCOMPARE(m_recorder.cell(g, 1, column)->textOp()->at.x(), rect.left() + rect.width() - (4 * CharWidth + 2));
}

// ---- Codes ------------------------------------------------------------------------------

void GridRenderingTest::receiptTypeCodesReadAsTheirTexts_data()
{
    // Four codes have texts; others are shown as they are, so "X" stays "X" and "e" is not taken
    // for "E". This differs from the order's situation, where an unknown code leaves the cell
    // blank.
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("E") << QVariant(QStringLiteral("E")) << "Entrada";
    QTest::newRow("S") << QVariant(QStringLiteral("S")) << "Saída";
    QTest::newRow("C") << QVariant(QStringLiteral("C")) << "Cancelada";
    QTest::newRow("T") << QVariant(QStringLiteral("T")) << "Ct. Cliente";
    QTest::newRow("other code") << QVariant(QStringLiteral("X")) << "X";
    QTest::newRow("lower-case e") << QVariant(QStringLiteral("e")) << "e";
    QTest::newRow("null") << QVariant() << "";
}

void GridRenderingTest::receiptTypeCodesReadAsTheirTexts()
{
    QFETCH(QVariant, type);
    QFETCH(QString, text);
    loadOrders({order(QStringLiteral("P"))});
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt(type, 1.0)}));
    TDBGrid* g = m_screen->dbgReceb;
    showPageOf(g);
    m_recorder.paint(g);
    const int column = g->ColumnByField(QStringLiteral("IDTIPOMOVIVE2"))->Index();
    const Op* drawn = m_recorder.cell(g, 1, column)->textOp();
    QCOMPARE(drawn->text, text);
    // The text starts from the left like other codes, although it replaces what is stored in the
    // field.
    QCOMPARE(drawn->at, g->visualRect(g->model()->index(1, column)).topLeft() + QPoint(2, 2));
    // The date column beside it shows the date-time text.
    QCOMPARE(m_recorder.textAt(g, 1, g->ColumnByField(QStringLiteral("DTHRINCMOV2"))->Index()),
             QStringLiteral("17/12/2026 10:30:15"));
}

void GridRenderingTest::productCodeIsLaidIntoTheProductMask_data()
{
    // Digits fill the mask from the left, and places left over show the blank character named
    // after the last semicolon. "0100" gives "01.00_.___", and "010020" with "*" as blank gives
    // "01.002.0**". Separators are written even past the end of the code.
    QTest::addColumn<QString>("mask"); // empty: no setting, the suite's default
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("default mask") << QString() << "01002003" << "01.002.003";
    QTest::newRow("default mask, short code") << QString() << "0100" << "01.00_.___";
    QTest::newRow("mask from the settings") << "999-99999;0;_" << "01002003" << "010-02003";
    QTest::newRow("mask with another blank") << "99.999.999;0;*" << "010020" << "01.002.0**";
}

void GridRenderingTest::productCodeIsLaidIntoTheProductMask()
{
    QFETCH(QString, mask);
    QFETCH(QString, code);
    QFETCH(QString, text);
    // Nothing is written for an empty mask, so the default comes into play; the settings file is
    // new for each row and holds no mask of its own.
    if (!mask.isEmpty())
        TSettings::setValue(QLatin1String(TSettings::Key::ProductMask), mask);
    loadOrders({order(QStringLiteral("P"))});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("00000000", 1.0), item(code, 1.0)}));
    TDBGrid* g = m_screen->dbgItens;
    showPageOf(g);
    m_recorder.paint(g);
    const int column = g->ColumnByField(QStringLiteral("CDARVPROD"))->Index();
    const Op* drawn = m_recorder.cell(g, 1, column)->textOp();
    QCOMPARE(drawn->text, text);
    QCOMPARE(drawn->at, g->visualRect(g->model()->index(1, column)).topLeft() + QPoint(2, 2));
}

void GridRenderingTest::productMaskIsFetchedForEveryCell()
{
    loadOrders({order(QStringLiteral("P"))});
    // Both codes have eight digits and fill either mask completely, which leaves the separators as
    // the only difference between the two paints.
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("04005006", 1.0)}));
    TDBGrid* g = m_screen->dbgItens;
    showPageOf(g);
    const int column = g->ColumnByField(QStringLiteral("CDARVPROD"))->Index();
    m_recorder.paint(g);
    QCOMPARE(m_recorder.textAt(g, 0, column), QStringLiteral("01.002.003"));
    // Changed between two paints without reloading the data. "01.002.003" must turn into
    // "0100/2003" on the next paint, so a mask kept from the first one would fail here.
    TSettings::setValue(QLatin1String(TSettings::Key::ProductMask), QStringLiteral("9999/9999;0;_"));
    m_recorder.paint(g);
    QCOMPARE(m_recorder.textAt(g, 0, column), QStringLiteral("0100/2003"));
    QCOMPARE(m_recorder.textAt(g, 1, column), QStringLiteral("0400/5006"));
}

// ---- Painting only what is seen ---------------------------------------------------------

void GridRenderingTest::onlyVisibleCellsArePainted()
{
    loadOrders({order(QStringLiteral("P"))});
    constexpr int rows = 10000;
    QVector<QVector<QVariant>> many;
    many.reserve(rows);
    // Each code is its row number padded to eight digits, row 42 being "00000042", so a painted
    // cell tells which record it was read from.
    for (int i = 0; i < rows; ++i)
        many.append(item(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), double(i)));
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, many));
    TDBGrid* g = m_screen->dbgItens;
    showPageOf(g);
    // The whole data area of the grid is on screen, so what it paints is what is seen.
    QCOMPARE(g->viewport()->visibleRegion().boundingRect(), g->viewport()->rect());

    // Run for the top and for the bottom of the list. A failing macro returns from the lambda
    // only, so the failure is recorded and the test still goes on to the other end.
    const auto check = [&](int firstRow) {
        m_recorder.paint(g);
        // rowAt() gives -1 below the last record, which happens when the rows end above the bottom
        // edge; the last row of the set is then the limit.
        const int lastRow = g->rowAt(g->viewport()->height() - 1) < 0 ? rows - 1 : g->rowAt(g->viewport()->height() - 1);
        QCOMPARE(g->rowAt(0), firstRow);
        QSet<int> painted;
        for (const Cell* cell : m_recorder.cellsOf(g)) {
            QVERIFY2(cell->row() >= firstRow && cell->row() <= lastRow, qPrintable(QString::number(cell->row())));
            painted.insert(cell->row());
        }
        // With every painted row already inside the range, a matching count means that none in
        // between was left out.
        QCOMPARE(painted.size(), lastRow - firstRow + 1);
        // An absolute limit beside the exact count: painting must cost about a screenful, however
        // many of the 10000 records are loaded.
        QVERIFY(painted.size() < 100);
        // Four columns for each row and one recorded cell for each, so no cell is missing and none
        // is recorded twice.
        QCOMPARE(int(m_recorder.cellsOf(g).size()), painted.size() * 4);
        // Each painted row shows its own record.
        QCOMPARE(m_recorder.textAt(g, firstRow, 0), FormatMaskText(QStringLiteral("99.999.999;0;_"),
                                                                   QStringLiteral("%1").arg(firstRow, 8, 10, QLatin1Char('0'))));
    };
    check(0);
    g->scrollToBottom();
    QCoreApplication::processEvents();
    check(g->rowAt(0));
    // Makes sure that the scroll really reached the end, so the second check was not made near the
    // top again.
    QVERIFY(g->rowAt(0) > rows - 100);
}

// ---- Set-up of grids, memo and label ----------------------------------------------------

void GridRenderingTest::gridsShowTheirColumnsInOrder_data()
{
    // Fields, titles and widths run in parallel by index. The grids name their columns themselves:
    // they leave out fields such as CDPRODUTO and include some that the data set marks as not
    // visible.
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("widths"); // -1: the toolkit's default
    QTest::newRow("orders") << "dbgPadrao"
        << QStringList{"IDSITUVENDPV", "NRSEQVENDAPV", "DTVENDAPV", "CDLOJA", "NMRAZSOCCLIE", "NMCONSUMIDOR", "NMOPERADOR", "VRTOTVENDPV"}
        << QStringList{"Sit.", "Nr. Pedido", "Data/Hora", "Loja", "Cliente", "Consumidor", "Operador", "Valor"}
        << QList<int>{35, -1, -1, -1, 166, 216, 108, -1};
    QTest::newRow("items") << "dbgItens"
        << QStringList{"CDARVPROD", "NMPRODUTO", "QTPRODVENDPV", "VRUNIT"}
        << QStringList{"Produto", "Nome", "Quantidade", "Vr. Unit"}
        << QList<int>{106, 202, -1, -1};
    QTest::newRow("receipts") << "dbgReceb"
        << QStringList{"IDTIPOMOVIVE2", "DTHRINCMOV2", "NMTIPORECE", "VRMOVIVEND2"}
        << QStringList{"Tipo", "Data", "Recebimento", "Valor"}
        << QList<int>{47, 122, 196, 84};
}

void GridRenderingTest::gridsShowTheirColumnsInOrder()
{
    QFETCH(QString, gridName);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, widths);
    loadOrders({order(QStringLiteral("P"))});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0)}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0)}));
    TDBGrid* g = grid(gridName);
    QVERIFY(g);
    // Both the column list and the Qt model are counted, since the painting goes through the model
    // and the tests look columns up in the list.
    QCOMPARE(int(g->Columns().size()), fields.size());
    QCOMPARE(g->model()->columnCount(), fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        TColumn* column = g->Columns()[i];
        QCOMPARE(column->FieldName(), fields[i]);
        // A column is tied to its field by name; a name with no such field would leave this null,
        // so it is checked before the field is used.
        QVERIFY(column->Field());
        QCOMPARE(column->Field()->FieldName(), fields[i]);
        QCOMPARE(g->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
        // The width is that of the column's cells, without the grid line beside them; a name
        // column takes more in a window wider than the columns, and the type's holds its
        // longest text in the desktop's font.
        if (fields[i] == QLatin1String("IDTIPOMOVIVE2"))
            QVERIFY(g->KeptWidth(column) >= widths[i]);
        else if (widths[i] >= 0)
            QCOMPARE(g->KeptWidth(column), widths[i]);
        // Width() is compared with the cell as laid out, while the fixed numbers above are
        // compared with KeptWidth(), which does not include what a column gains in a wider window.
        QCOMPARE(g->visualRect(g->model()->index(0, i)).width(), column->Width());
        // Shown although some of these fields are marked not visible.
        QVERIFY(!g->isColumnHidden(i));
    }
    showPageOf(g);
    m_recorder.paint(g);
    // Each set holds one record, so the number of painted cells equals the number of columns.
    QCOMPARE(int(m_recorder.cellsOf(g).size()), fields.size());
}

void GridRenderingTest::detailGridsPaintOnInfoBackgroundWithTheirFont_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::newRow("items") << "dbgItens";
    QTest::newRow("receipts") << "dbgReceb";
}

void GridRenderingTest::detailGridsPaintOnInfoBackgroundWithTheirFont()
{
    QFETCH(QString, gridName);
    loadOrders({order(QStringLiteral("P"))});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002003", 2.0)}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("S", 2.0)}));
    TDBGrid* g = grid(gridName);
    // The family list is compared with what the platform gives for size 11 and not with a fixed
    // name, because the font available differs between desktops.
    const auto isGridFont = [](const QFont& font) {
        return font.families() == Platform::formFont(11).families() && font.pixelSize() == 11 && !font.bold() && !font.italic();
    };
    // The titles are painted by the header itself, with the grid's font.
    QVERIFY(isGridFont(g->horizontalHeader()->font()));
    // Titles, resizable columns, lines between cells, Tab out of the grid as from the order
    // grid; no editor, no record indicator, no whole-row or multiple selection.
    QVERIFY(!g->horizontalHeader()->isHidden());
    // Checked section by section, since the resize mode can be set for a single column.
    for (int i = 0; i < int(g->Columns().size()); ++i)
        QCOMPARE(g->horizontalHeader()->sectionResizeMode(i), QHeaderView::Interactive);
    QVERIFY(g->showGrid());
    QVERIFY(!g->tabKeyNavigation());
    QVERIFY(g->verticalHeader()->isHidden());
    QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!g->RowSelect);
    QCOMPARE(g->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(g->frameShape(), QFrame::NoFrame);
    showPageOf(g);
    m_recorder.paint(g);
    // Every cell of the row that is not current is filled with the tooltip background, and
    // every cell's text is written in the grid's font.
    const QList<const Cell*> cells = m_recorder.cellsOf(g);
    // Counted so that the loop cannot pass by finding no cells of row 1 at all; the total must
    // equal the number of columns.
    int plainCells = 0;
    for (const Cell* cell : cells) {
        // Both rows are held to the font, including the highlighted current cell, but only row 1
        // to the background count.
        QVERIFY(cell->textOp());
        QVERIFY2(isGridFont(cell->textOp()->qfont), qPrintable(cell->textOp()->qfont.toString()));
        if (cell->row() == 1) {
            ++plainCells;
            const QList<Op> drawing = cell->drawing();
            QCOMPARE(drawing.first().kind, Op::Fill);
            QCOMPARE(hex(drawing.first().brush), hex(clInfoBk));
        }
    }
    QCOMPARE(plainCells, int(g->Columns().size()));
}

void GridRenderingTest::closedDataSetsPaintNoCells_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::newRow("orders") << "dbgPadrao";
    QTest::newRow("items") << "dbgItens";
    QTest::newRow("receipts") << "dbgReceb";
}

// Goes through closed, open and closed again, so it covers a grid that has never had data as well
// as one that has lost it.
void GridRenderingTest::closedDataSetsPaintNoCells()
{
    QFETCH(QString, gridName);
    TDBGrid* g = grid(gridName);
    showPageOf(g);
    m_recorder.paint(g);
    QCOMPARE(int(m_recorder.cellsOf(g).size()), 0);
    // The titles are there all the same.
    for (TColumn* column : g->Columns())
        QCOMPARE(g->model()->headerData(column->Index(), Qt::Horizontal).toString(), column->Field()->DisplayName());

    m_screen->pgcPadrao->SetActivePage(m_screen->tshPadrao); // no fetch from the server on loading
    loadOrders({order(QStringLiteral("P"), "1"), order(QStringLiteral("F"), "2")});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002004", 2.0)}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("S", 2.0)}));
    // The detail page is shown only after the loading, and two records must now give two full rows
    // of cells.
    showPageOf(g);
    m_recorder.paint(g);
    QCOMPARE(int(m_recorder.cellsOf(g).size()), 2 * int(g->Columns().size()));

    // Closing the grid's data set (as entering the branch panel does) leaves nothing to paint.
    g->DataSource()->DataSet()->Close();
    // Painted straight after closing: the grid must no longer ask for records that the set has
    // given up.
    m_recorder.paint(g);
    QCOMPARE(int(m_recorder.cellsOf(g).size()), 0);
}

void GridRenderingTest::notesMemoFollowsTheCurrentOrder()
{
    // The memo is first checked closed and empty, together with its place on the page, and only
    // then with orders loaded.
    TDBMemo* memo = m_screen->dbmDelivery;
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->link().DataSource(), m_screen->dtsPadrao);
    QCOMPARE(memo->link().DataField(), QStringLiteral("DSOBSVENDAPV"));
    QCOMPARE(memo->height(), 52);
    QCOMPARE(memo->font().families(), Platform::formFont(11).families());
    QCOMPARE(memo->font().pixelSize(), 11);
    QCOMPARE(memo->toPlainText(), QString());
    // Under the order grid, as wide as it, at the bottom of the order page, next in the tab order.
    QCOMPARE(memo->parentWidget(), m_screen->dbgPadrao->parentWidget());
    QCOMPARE(memo->width(), m_screen->dbgPadrao->width());
    // The memo begins below the grid and ends on the bottom edge of the page, so the two fill the
    // page without overlapping.
    QVERIFY(memo->y() >= m_screen->dbgPadrao->geometry().bottom());
    QCOMPARE(memo->geometry().bottom(), memo->parentWidget()->rect().bottom());
    // The cast gives both sides of the comparison the same pointer type, which QCOMPARE needs.
    QCOMPARE(nextTabStop(m_screen->dbgPadrao), static_cast<QWidget*>(memo));
    QCOMPARE(previousTabStop(memo), static_cast<QWidget*>(m_screen->dbgPadrao));

    loadOrders({order(QStringLiteral("P"), "1"), order(QStringLiteral("F"), "2")});
    QCOMPARE(memo->toPlainText(), QStringLiteral("Notas do pedido 1"));
    // The move is made in the grid, passes to the data set and from there to the memo, so this
    // covers the whole chain and not just the memo's link.
    m_screen->dbgPadrao->setCurrentIndex(m_screen->dbgPadrao->model()->index(1, 1));
    QCOMPARE(memo->toPlainText(), QStringLiteral("Notas do pedido 2"));
    // Closing must empty the memo; otherwise the notes of an order no longer loaded would stay on
    // screen.
    m_screen->cdsDelivery->Close();
    QCOMPARE(memo->toPlainText(), QString());
}

// The label follows the data set through its own link, so moving the set is enough and the grid
// takes no part.
void GridRenderingTest::nameLabelShowsTheCurrentClient()
{
    QCOMPARE(m_screen->dbtNome->link().DataField(), QStringLiteral("NMRAZSOCCLIE"));
    QCOMPARE(m_screen->dbtNome->text(), QString());
    loadOrders({order(QStringLiteral("P"), "1", QStringLiteral("Padaria São José Ltda")),
                order(QStringLiteral("F"), "2", QStringLiteral("Mercado Bom Preço"))});
    QCOMPARE(m_screen->dbtNome->text(), QStringLiteral("Padaria São José Ltda"));
    m_screen->cdsDelivery->MoveTo(1);
    QCOMPARE(m_screen->dbtNome->text(), QStringLiteral("Mercado Bom Preço"));
}

// ---- Real painting ----------------------------------------------------------------------

void GridRenderingTest::realPaintShowsEachOrderInItsColour()
{
    TDBGrid* g = m_screen->dbgPadrao;
    g->CanvasFactory = nullptr; // the real painter canvas
    QFont font(QStringLiteral("DejaVu Sans"));
    // Large letters have strokes thick enough to contain pixels of the pure text colour; small
    // ones could consist mostly of blended edges that match no colour.
    font.setPixelSize(22);
    g->setFont(font);
    // The rows are made taller to suit the 22-pixel font, so that the letters are not cut off.
    g->verticalHeader()->setDefaultSectionSize(34);
    // Row 0 is current and drawn selected; rows 1 to 3 show their own colours.
    const QString wide = QStringLiteral("MMMMMMMMMMMMMMMM");
    loadOrders({order(QStringLiteral("P"), "1", wide), order(QStringLiteral("P"), "2", wide),
                order(QStringLiteral("F"), "3", wide), order(QStringLiteral("C"), "4", wide)});
    showPageOf(g);
    const QImage image = g->viewport()->grab().toImage();
    // Cell rectangles are in logical units and the image in device pixels, so at a ratio of 2 a
    // row starting at 34 is looked for from 68.
    const qreal ratio = image.devicePixelRatio();

    const auto countNear = [&](int row, const QColor& target) {
        // Spans the first seven columns; the value column is left out, as these orders have no
        // value. The area is then cut to the image, because pixels outside it cannot be read.
        QRect area = g->visualRect(g->model()->index(row, 0)).united(g->visualRect(g->model()->index(row, 6)));
        area = QRect((area.topLeft() * ratio), (area.size() * ratio)).intersected(image.rect());
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel matches when each channel is within 40 of the target. The three colours
                // lie more than 100 apart in at least two channels, so one pixel cannot match two
                // of them.
                if (qAbs(c.red() - target.red()) < 40 && qAbs(c.green() - target.green()) < 40
                    && qAbs(c.blue() - target.blue()) < 40)
                    ++n;
            }
        }
        return n;
    };
    const QColor blue(0, 0, 255), green(0, 128, 0), red(255, 0, 0);
    const struct {
        int row;
        QColor own;
        QList<QColor> others;
    } rows[] = {{1, blue, {green, red}}, {2, green, {blue, red}}, {3, red, {blue, green}}};
    // Each row needs over 50 pixels of its own colour and not one of the other two, so a single
    // letter drawn in a neighbour's colour would fail.
    for (const auto& r : rows) {
        QVERIFY2(countNear(r.row, r.own) > 50, qPrintable(QStringLiteral("row %1: %2 pixels").arg(r.row).arg(countNear(r.row, r.own))));
        for (const QColor& other : r.others)
            QCOMPARE(countNear(r.row, other), 0);
    }
}

void GridRenderingTest::realPaintShowsDetailRowsInTheCurrentOrdersColour_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QVariant>("situation");
    QTest::addColumn<QColor>("colour");
    for (const char* name : {"dbgItens", "dbgReceb"}) {
        QTest::addRow("%s pending", name) << name << QVariant(QStringLiteral("P")) << QColor(0, 0, 255);
        QTest::addRow("%s concluded", name) << name << QVariant(QStringLiteral("F")) << QColor(0, 128, 0);
        QTest::addRow("%s cancelled", name) << name << QVariant(QStringLiteral("C")) << QColor(255, 0, 0);
    }
}

void GridRenderingTest::realPaintShowsDetailRowsInTheCurrentOrdersColour()
{
    QFETCH(QString, gridName);
    QFETCH(QVariant, situation);
    QFETCH(QColor, colour);
    loadOrders({order(QStringLiteral("P"), "1"), order(situation, "2")});
    // The first order is pending, so the concluded and cancelled cases show that the colour comes
    // from the current order and not from the top of the list.
    m_screen->cdsDelivery->MoveTo(1);
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002004", 2.0), item("01002005", 3.0)}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("S", 2.0), receipt("T", 3.0)}));
    TDBGrid* g = grid(gridName);
    g->CanvasFactory = nullptr;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    g->setFont(font);
    g->verticalHeader()->setDefaultSectionSize(30);
    showPageOf(g);
    QImage image = g->viewport()->grab().toImage();
    image.setDevicePixelRatio(1);
    // The tooltip background is a system colour, so it is resolved through the grid's palette
    // before it can be compared with pixels.
    const QColor background = ColorToRGB(clInfoBk, g->palette());
    // Holds all three situation colours, the expected one among them; the loop passes over that
    // one and rejects the other two.
    const QColor others[] = {QColor(0, 0, 255), QColor(0, 128, 0), QColor(255, 0, 0)};
    const auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
    };
    // Rows 1 and 2 (row 0 holds the current cell): text of the order's colour on the
    // tooltip background, no text of another situation's colour.
    for (int row = 1; row < 3; ++row) {
        const QRect area = g->visualRect(g->model()->index(row, 0)).united(g->visualRect(g->model()->index(row, 3)));
        int own = 0, exactBackground = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Text pixels are matched with a tolerance because of blended edges, the
                // background exactly, since it is a flat fill.
                own += near(c, colour) ? 1 : 0;
                exactBackground += c == background ? 1 : 0;
                for (const QColor& other : others) {
                    if (other != colour)
                        QVERIFY2(!near(c, other), qPrintable(QStringLiteral("row %1 at %2,%3: %4").arg(row).arg(x).arg(y).arg(c.name())));
                }
            }
        }
        QVERIFY2(own > 30, qPrintable(QString::number(own)));
        // Letters cover the smaller part of a row, so more than half of it must be untouched
        // background. A highlight or a wrong fill over the row would fail this.
        QVERIFY(exactBackground > area.width() * area.height() / 2);
    }
}

// Both orders are cancelled, so a red pixel on the cell's edge would point to situation colours
// coming through the highlight.
void GridRenderingTest::realPaintShowsOneFocusFrameOnTheHighlight_data()
{
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<bool>("focused");
    for (const char* name : {"dbgPadrao", "dbgItens", "dbgReceb"}) {
        QTest::addRow("%s focused", name) << name << true;
        QTest::addRow("%s unfocused", name) << name << false;
    }
}

void GridRenderingTest::realPaintShowsOneFocusFrameOnTheHighlight()
{
    QFETCH(QString, gridName);
    QFETCH(bool, focused);
    loadOrders({order(QStringLiteral("C"), "1"), order(QStringLiteral("C"), "2")});
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item("01002003", 1.0), item("01002004", 2.0)}));
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {receipt("E", 1.0), receipt("S", 2.0)}));
    TDBGrid* g = grid(gridName);
    g->CanvasFactory = nullptr;
    showPageOf(g);
    // A cell away from the first row and column, so the frame has neighbours on all sides and the
    // grid's own edge plays no part.
    const QModelIndex current = g->model()->index(1, 1);
    g->setCurrentIndex(current);
    if (focused)
        focusGrid(g);
    else
        m_screen->pgcPadrao->setFocus(Qt::OtherFocusReason);
    QCOMPARE(g->hasFocus(), focused);
    QImage image = g->viewport()->grab().toImage();
    image.setDevicePixelRatio(1);
    const QRect cell = g->visualRect(current);
    const QColor highlight = ColorToRGB(clHighlight, g->palette());
    const QColor frame = ColorToRGB(clCaptionText, g->palette());
    // If the palette gave both the same colour, the frame could not be told from the highlight and
    // the counts below would mean nothing.
    QVERIFY(highlight != frame);

    // The outermost ring of the cell carries the dotted frame (when focused) on the highlight;
    // the ring inside it is highlight only, so no second frame is drawn anywhere near.
    const auto ring = [&](int inset) {
        // Inset 0 is the outermost line of pixels and 1 the line inside it. Top and bottom are
        // read with their corners and the sides without them, so no corner is counted twice.
        const QRect r = cell.adjusted(inset, inset, -inset, -inset);
        QList<QColor> pixels;
        for (int x = r.left(); x <= r.right(); ++x)
            pixels << image.pixelColor(x, r.top()) << image.pixelColor(x, r.bottom());
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            pixels << image.pixelColor(r.left(), y) << image.pixelColor(r.right(), y);
        return pixels;
    };
    int framePixels = 0;
    for (const QColor& c : ring(0)) {
        // On the outer ring only two colours may occur; anything else would be a grid line or the
        // plain background showing inside the cell.
        QVERIFY2(c == highlight || c == frame, qPrintable(c.name()));
        framePixels += c == frame ? 1 : 0;
    }
    // A dotted frame sets about every second pixel. A cell of 200 by 20 has 436 pixels on its
    // ring, so some 218 are expected against a limit of 100, which leaves room for how the dots
    // fall.
    if (focused)
        QVERIFY2(framePixels > cell.width() / 2, qPrintable(QString::number(framePixels)));
    else
        QCOMPARE(framePixels, 0);
    // Text starts 2 pixels inside the cell, so it does not touch this ring, and any other colour
    // here would be a second frame.
    for (const QColor& c : ring(1))
        QCOMPARE(c.name(), highlight.name());
}

QTEST_MAIN(GridRenderingTest)
#include "tst_grid_rendering.moc"
