// The data grid: its current row and the data set's cursor move together, and its cells are
// painted through the draw handler with the painted row in view.

#include "PacketFor.h"
#include "RecordingCanvas.h"

#include "ClientDataSet.h"
#include "runtime/Context.h"
#include "grid/DBGrid.h"
#include "grid/DataSetModel.h"
#include "DataSource.h"
#include "Field.h"
#include "Formats.h"

#include <QHeaderView>
#include <QtTest>

#include <memory>

using namespace TestPackets;

namespace {

// Holds what the draw handler saw during one call. The values are copied because the fields show
// the painted row only while painting runs, and the checks come later.
struct PaintedCell {
    QRect rect;
    int dataCol;
    QString fieldName;
    QString code;   // the painted row's code, as the handler reads it
    QString unit;   // its calculated field
    QString other;  // another data set's current record, as the handler reads it
    TColor brush;
    bool selected;
};

// Values lie flat, record after record, in the order of the columns. Row i gets the code i + 1
// padded to four digits and the value i, so row 2 holds "0003" and 2.0. Tests use this to get from
// a code back to its row.
TDataPacket rows(int count)
{
    TDataPacket p;
    p.fields = {column(QStringLiteral("CODE"), TFieldType::String, 4), column(QStringLiteral("VALUE"), TFieldType::Float)};
    for (int i = 0; i < count; ++i) {
        p.values.push_back(QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        p.values.push_back(double(i));
    }
    return p;
}

// window is the parent of grid and deletes it. The field initialisers use cds, so cds must stay
// declared above them.
struct Grid {
    QWidget window;
    TClientDataSet cds;
    TDataSource dts;
    TField* code = new TField(&cds, QStringLiteral("CODE"), TFieldType::String, 4);
    TField* value = new TField(&cds, QStringLiteral("VALUE"), TFieldType::Float);
    TField* unit = new TField(&cds, QStringLiteral("UNIT"), TFieldType::Float, 0, TFieldKind::Calculated);
    TDBGrid* grid = new TDBGrid(&window);
    int scrolls = 0;

    explicit Grid(int count = 5)
    {
        // Set before SetData() so that the calculated field has its rule when the rows arrive.
        // UNIT is ten times VALUE, which makes it 30 on row 3.
        cds.OnCalcFields = [this](TDataSet*) { unit->SetAsFloat(value->AsFloat() * 10); };
        cds.SetData(rows(count));
        // Installed after the load, so scrolls starts at 0 and counts only the moves a test makes.
        cds.AfterScroll = [this](TDataSet*) { ++scrolls; };
        dts.SetDataSet(&cds);
        grid->SetDataSource(&dts);
        grid->SetColumns({QStringLiteral("CODE"), QStringLiteral("VALUE")}, {80, 80});
        grid->resize(220, 200);
    }

    // Tests that click, ask for cell positions or paint need an exposed window. The result is
    // false when the window does not appear in time, so callers wrap it in QVERIFY.
    bool show()
    {
        window.resize(240, 220);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

class TestDBGrid : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function, even a failed one, so that state kept in the current context
    // does not reach the next test.
    void cleanup() { TContext::current().reset(); }

    void currentRowFollowsDataSetCursor();
    void settingCurrentIndexMovesDataSetOnce();
    void clickingCellMovesDataSetOnce();
    void clickingCurrentRowRunsNoScroll();
    void reloadResetsRowsAndCurrentRow();
    void columnsTakeFieldLabels();
    void paintingShowsEachCellItsOwnRow();
    void paintingDrawsVisibleCellsOnly();
    void paintingWithoutHandlerDrawsDisplayText();
};

void TestDBGrid::currentRowFollowsDataSetCursor()
{
    Grid g;
    QVERIFY(g.show());
    QCOMPARE(g.grid->currentIndex().row(), 0);
    g.cds.MoveTo(3);
    QCOMPARE(g.grid->currentIndex().row(), 3);
    g.cds.First();
    QCOMPARE(g.grid->currentIndex().row(), 0);
    g.cds.Last();
    QCOMPARE(g.grid->currentIndex().row(), 4);
    // One scroll each for MoveTo(), First() and Last(). A higher count would mean that the grid,
    // while following the cursor, moved the data set again.
    QCOMPARE(g.scrolls, 3);
}

void TestDBGrid::settingCurrentIndexMovesDataSetOnce()
{
    Grid g;
    QVERIFY(g.show());
    // The change goes from the grid to the data set, whose scroll comes back to the grid. That
    // echo must neither scroll a second time nor put the current cell back in column 0.
    g.grid->setCurrentIndex(g.grid->model()->index(2, 1));
    QCOMPARE(g.cds.RecNo(), 3);
    QCOMPARE(g.code->AsString(), QStringLiteral("0003"));
    QCOMPARE(g.scrolls, 1);
    QCOMPARE(g.grid->currentIndex(), g.grid->model()->index(2, 1)); // the column stays
}

void TestDBGrid::clickingCellMovesDataSetOnce()
{
    Grid g;
    QVERIFY(g.show());
    const QModelIndex target = g.grid->model()->index(4, 1);
    QTest::mouseClick(g.grid->viewport(), Qt::LeftButton, {}, g.grid->visualRect(target).center());
    QCOMPARE(g.cds.RecNo(), 5);
    QCOMPARE(g.scrolls, 1);
    // Keyboard moves take the same path as clicks: from RecNo 5 up to 4, with one more scroll.
    QTest::keyClick(g.grid, Qt::Key_Up);
    QCOMPARE(g.cds.RecNo(), 4);
    QCOMPARE(g.scrolls, 2);
}

void TestDBGrid::clickingCurrentRowRunsNoScroll()
{
    Grid g;
    QVERIFY(g.show());
    const QModelIndex otherColumn = g.grid->model()->index(0, 1);
    // Only the column changes here. The row is already current, so the data set must not be moved
    // and AfterScroll must not run.
    QTest::mouseClick(g.grid->viewport(), Qt::LeftButton, {}, g.grid->visualRect(otherColumn).center());
    QCOMPARE(g.cds.RecNo(), 1);
    QCOMPARE(g.scrolls, 0);
}

void TestDBGrid::reloadResetsRowsAndCurrentRow()
{
    Grid g;
    QVERIFY(g.show());
    g.cds.MoveTo(4);
    // The cursor was on row 4 and the new data has just two rows, so the old position no longer
    // exists and the grid has to return to row 0.
    g.cds.SetData(rows(2));
    QCOMPARE(g.grid->model()->rowCount(), 2);
    QCOMPARE(g.grid->currentIndex().row(), 0);
    g.cds.Close();
    QCOMPARE(g.grid->model()->rowCount(), 0);
    g.cds.SetData(rows(3));
    QCOMPARE(g.grid->model()->rowCount(), 3);
    QCOMPARE(g.grid->currentIndex().row(), 0);
}

void TestDBGrid::columnsTakeFieldLabels()
{
    Grid g;
    // The label changes after the columns were set up, so the header has to read it from the field
    // when asked. VALUE has no label of its own and shows its field name.
    g.code->DisplayLabel = QStringLiteral("Código");
    QCOMPARE(g.grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Código"));
    QCOMPARE(g.grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("VALUE"));
    QCOMPARE(g.grid->ColumnByField(QStringLiteral("value"))->Field(), g.value);
    QCOMPARE(g.grid->Columns().at(0)->Width(), 80);
}

void TestDBGrid::paintingShowsEachCellItsOwnRow()
{
    Grid g;
    TClientDataSet other;
    auto* otherCode = new TField(&other, QStringLiteral("CODE"), TFieldType::String, 4);
    new TField(&other, QStringLiteral("VALUE"), TFieldType::Float);
    other.SetData(rows(4));
    // This data set is not shown in the grid. Its current record, "0003", must read the same from
    // every painted cell, since only the grid's own data set follows the painted row.
    other.MoveTo(2);

    QList<PaintedCell> cells;
    Recorder recorder;
    recorder.install(g.grid);
    g.grid->OnDrawColumnCell = [&](TDBGrid* sender, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state) {
        cells.append({rect, dataCol, column->FieldName(), g.code->AsString(), g.unit->AsString(), otherCode->AsString(),
                      sender->Canvas()->Brush.Color, state.gdSelected});
    };
    // With whole-row selection both cells of the current row report gdSelected, so the check below
    // compares the row alone and ignores the column.
    g.grid->RowSelect = true;
    QVERIFY(g.show());
    g.cds.MoveTo(1);
    const int scrollsBefore = g.scrolls;
    // Drops the cells recorded while the window was shown and row 0 was current; they would fail
    // the selection check.
    cells.clear();
    // repaint() paints before it returns, whereas update() would only queue the work and leave the
    // list empty for the checks.
    g.grid->viewport()->repaint();

    QVERIFY(!cells.isEmpty());
    for (const PaintedCell& cell : std::as_const(cells)) {
        // The row is worked out from the cell's position, independently of what the handler read.
        // A cell on row 3 must have given "0004" and "30".
        const int row = g.grid->rowAt(cell.rect.center().y());
        QVERIFY(row >= 0);
        QCOMPARE(cell.code, QStringLiteral("%1").arg(row + 1, 4, 10, QLatin1Char('0')));
        QCOMPARE(cell.unit, QString::number(row * 10));
        QCOMPARE(cell.fieldName, cell.dataCol == 0 ? QStringLiteral("CODE") : QStringLiteral("VALUE"));
        QCOMPARE(cell.other, QStringLiteral("0003"));
        // Holds for the selected row too: the handler is given the plain window colour and learns
        // of the selection from the state.
        QCOMPARE(cell.brush, clWindow);
        QCOMPARE(cell.selected, row == 1);
    }
    // Painting moves no cursor and leaves the current record in view.
    QCOMPARE(g.scrolls, scrollsBefore);
    QCOMPARE(g.cds.RecNo(), 2);
    QCOMPARE(g.code->AsString(), QStringLiteral("0002"));
    // The calculated field must also be back on the current record: row 1 has value 1, hence 10,
    // and not the result for the last painted row.
    QCOMPARE(g.unit->AsFloat(), 10.0);
    QCOMPARE(other.RecNo(), 3);
    // The canvas exists only during painting, so code outside the draw handler gets null.
    QVERIFY(!g.grid->Canvas());
}

void TestDBGrid::paintingDrawsVisibleCellsOnly()
{
    Grid g(200);
    QSet<int> paintedRows;
    Recorder recorder;
    recorder.install(g.grid);
    g.grid->OnDrawColumnCell = [&](TDBGrid*, const QRect&, int, TColumn*, TGridDrawState) {
        // Turns the code back into a row counted from 0: "0151" is row 150.
        paintedRows.insert(g.code->AsString().toInt() - 1);
    };
    QVERIFY(g.show());
    g.cds.MoveTo(150);
    paintedRows.clear();
    g.grid->viewport()->repaint();

    const int first = g.grid->rowAt(0);
    // rowAt() gives -1 when no row lies at that height, which is why the check below accepts a
    // negative last.
    const int last = g.grid->rowAt(g.grid->viewport()->height() - 1);
    QVERIFY(first > 100);
    QVERIFY(!paintedRows.isEmpty());
    // The view is at most 200 pixels high, so far fewer than the 200 rows may reach the handler.
    // Painting them all would still look right but would break this limit.
    QVERIFY(paintedRows.size() < 30);
    for (int row : std::as_const(paintedRows))
        QVERIFY2(row >= first && (last < 0 || row <= last), qPrintable(QString::number(row)));
    QVERIFY(paintedRows.contains(150));
}

void TestDBGrid::paintingWithoutHandlerDrawsDisplayText()
{
    SetUserLocale(QLocale(QStringLiteral("pt_BR")));
    Grid g;
    g.value->DisplayFormat = QStringLiteral("0.00");
    Recorder recorder;
    recorder.install(g.grid);
    QVERIFY(g.show());
    recorder.clear();
    g.grid->viewport()->repaint();
    QVERIFY(recorder.texts(g.grid).contains(QStringLiteral("0003")));
    // Row 2 has the value 2.0. Without a handler the cell shows the field's display text, so
    // "0.00" gives "2,00" with the decimal comma of pt_BR.
    QVERIFY(recorder.texts(g.grid).contains(QStringLiteral("2,00")));
}

// The tests use widgets, so they need the full application object that QTEST_MAIN creates.
QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
