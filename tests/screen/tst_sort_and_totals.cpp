// What the screen tells about its lists beside the grids, against a real application server,
// through the real widgets: sorting by a click on a title, the count of orders and the totals
// of the items and receipts, and the situation in full in its cell's tooltip.

#include "BranchPanel.h"
#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "CloseScreen.h"
#include "grid/DBGrid.h"
#include "grid/DBSummary.h"
#include "CountLine.h"
#include "DeliveryHarness.h"
#include "Field.h"
#include "Formats.h"
#include "controls/MaskEdit.h"
#include "remote/Netconnection.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "ScriptedInteraction.h"

#include <QCollator>
#include <QRegularExpression>
#include <QMap>
#include <QHeaderView>
#include <QMainWindow>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabBar>
#include <QToolTip>
#include <QtTest>

// Drives the delivery screen through its real widgets against a real application server and
// compares what is written beside the grids with sums the tests work out from the same datasets.
// The fixture starts a server and opens the screen through IniProc, and a test then loads a branch
// before it touches a grid, since the lists have no rows until then. Title clicks go through one
// helper that aims at the header, and the row order is read back from the dataset. The sorting
// tests also empty the harness's record of calls just before clicking, so that an empty record
// afterwards proves the sort stayed on the client.
extern "C" void IniProc();

// Qt Test runs init before and cleanup after every test function, and again for every data row, so
// no case sees the sort, the branch or the database rows left by another.
class SortAndTotalsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void titleClickSortsTheOrdersWithoutACall_data();
    void titleClickSortsTheOrdersWithoutACall();
    void branchReloadReturnsToTheServersOrder();
    void detailGridsSortByTheirTitles_data();
    void detailGridsSortByTheirTitles();
    void orderCountFollowsEveryLoad();
    void itemTotalsAreTheOrdersTotals();
    void orderValueIsWhatItsItemsTotal();
    void receiptsAreTotalledPerType();
    void situationCellTooltipGivesTheSituationInFull();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    // A QVERIFY that fails inside this helper returns only from the helper. The calling test goes
    // on, already marked as failed.
    void clickTitle(TDBGrid* grid, const QString& fieldName);
    /// The texts of a field over the rows in the order shown.
    static QStringList columnTexts(TDataSet* dataSet, TField* field);
    static QString brazilian(double value, int decimals);

    // Owns the server and the main window for one case. It exists only between init and cleanup.
    std::unique_ptr<DeliveryHarness> m_harness;
};

void SortAndTotalsTest::init()
{
    // Set before the screen is created, because the expected texts below are Brazilian whatever
    // the locale of the machine that runs the tests.
    SetUserLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_harness = std::make_unique<DeliveryHarness>();
    // The order count needs a branch of more than a thousand orders to show its grouping; the
    // other cases run on a small demo.
    const bool large = QLatin1String(QTest::currentTestFunction()) == QLatin1String("orderCountFollowsEveryLoad");
    QVERIFY2(m_harness->start(large ? 4400 : 200), qPrintable(m_harness->error()));
    // Opens the screen. It has to come after the harness has started, and frmConsDelivery is used
    // from the next line on.
    IniProc();
    QVERIFY(screen()->netDelivery->Connected());
    m_harness->mainWindow()->activateWindow();
    // The tests click and move the focus, which needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
}

void SortAndTotalsTest::cleanup()
{
    // The screen is closed while its server and main window still exist; resetting the harness
    // first would pull both from under it.
    QVERIFY(closeOpenScreen());
    m_harness.reset();
    ResetUserLocale();
}

void SortAndTotalsTest::clickTitle(TDBGrid* grid, const QString& fieldName)
{
    TColumn* column = grid->ColumnByField(fieldName);
    QVERIFY(column);
    QHeaderView* header = grid->horizontalHeader();
    QTRY_VERIFY(header->isVisible());
    const int index = column->Index();
    // The section's left edge is relative to the viewport and so allows for horizontal scrolling.
    // A section starting at 120 and 80 wide is clicked at x = 160, well away from the edges, where
    // a press would resize the column instead of sorting.
    const QPoint centre(header->sectionViewportPosition(index) + header->sectionSize(index) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

QStringList SortAndTotalsTest::columnTexts(TDataSet* dataSet, TField* field)
{
    QStringList texts;
    // The field reads whichever record the loop is on, so it must belong to this same dataset.
    dataSet->ForEachRecord([&] { texts.append(field->AsString()); });
    return texts;
}

QString SortAndTotalsTest::brazilian(double value, int decimals)
{
    // As the grid's cells write their numbers: no thousands separator.
    QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    // Without this option 1082.69 would come out as 1.082,69 and not as the 1082,69 of the cells.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

void SortAndTotalsTest::titleClickSortsTheOrdersWithoutACall_data()
{
    // Each row names one field, and together they reach the four ways of comparing in the test:
    // text by collation, code, date and amount.
    QTest::addColumn<QString>("field");
    QTest::newRow("client by collation") << "NMRAZSOCCLIE";
    QTest::newRow("order number by value") << "NRSEQVENDAPV";
    QTest::newRow("date and time") << "DTVENDAPV";
    QTest::newRow("situation") << "IDSITUVENDPV";
    QTest::newRow("value by amount") << "VRTOTVENDPV";
}

void SortAndTotalsTest::titleClickSortsTheOrdersWithoutACall()
{
    QFETCH(QString, field);
    loadBranch(QStringLiteral("1"));
    TClientDataSet* orders = screen()->cdsDelivery;
    QVERIFY(orders->RecordCount() > 10);
    // Starts away from the first row, so that a sort which merely jumped back to the top would be
    // noticed.
    orders->MoveTo(5);
    const QString current = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    // Drops the calls made by loading the branch. The comparison with an empty list at the end
    // counts from here.
    m_harness->takeCalls();
    TField* sorted = orders->FieldByName(field);

    // Walks the rows as shown and compares each value with the one before it. Equal neighbours
    // pass in both directions, so repeated clients or situations do not fail the check.
    const auto inOrder = [&](bool descending) {
        QCollator collator(UserLocale());
        // Starts invalid, which skips the comparison for the first row, as it has no predecessor.
        QVariant previous;
        bool ordered = true;
        orders->ForEachRecord([&] {
            const QVariant value = sorted->Value();
            if (previous.isValid()) {
                int comparison = 0;
                // Amounts are compared as numbers, since as text 1000 would sort before 200. The
                // result is negative, zero or positive like that of a string compare: 10 then 20
                // gives -1, 20 then 10 gives 1.
                if (sorted->DataType() == TFieldType::Float)
                    comparison = previous.toDouble() < value.toDouble() ? -1 : previous.toDouble() > value.toDouble();
                else if (sorted->DataType() == TFieldType::DateTime)
                    comparison = previous.toDateTime() < value.toDateTime() ? -1 : previous.toDateTime() > value.toDateTime();
                else if (sorted->IsCode)
                    comparison = previous.toString().compare(value.toString()); // the codes here are of one width
                else
                    comparison = collator.compare(previous.toString(), value.toString());
                // Once false it stays false, so one pair out of place anywhere decides the result.
                ordered = ordered && (descending ? comparison >= 0 : comparison <= 0);
            }
            previous = value;
        });
        return ordered;
    };

    clickTitle(screen()->dbgPadrao, field);
    QVERIFY(inOrder(false));
    QCOMPARE(screen()->dbgPadrao->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The current order is the same one as before the click, although its row number may have
    // changed; the grid's own current row must have moved along with it.
    QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), current);
    QCOMPARE(screen()->dbgPadrao->currentIndex().row(), orders->CurrentRow());

    // A second click on the same title reverses the direction.
    clickTitle(screen()->dbgPadrao, field);
    QVERIFY(inOrder(true));
    QCOMPARE(screen()->dbgPadrao->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), current);
    QCOMPARE(m_harness->calls, QList<RecordedCall>());
}

void SortAndTotalsTest::branchReloadReturnsToTheServersOrder()
{
    loadBranch(QStringLiteral("1"));
    const QStringList serverOrder = columnTexts(screen()->cdsDelivery, screen()->cdsDeliveryNRSEQVENDAPV);
    clickTitle(screen()->dbgPadrao, QStringLiteral("NMCONSUMIDOR"));
    const QStringList sorted = columnTexts(screen()->cdsDelivery, screen()->cdsDeliveryNRSEQVENDAPV);
    // If the sort happened to give the server's order, the comparisons below could not tell the
    // two apart.
    QVERIFY(sorted != serverOrder);
    // The refresh brings the list up to date in the sort the user chose.
    screen()->sbtVerificar->click();
    QCOMPARE(columnTexts(screen()->cdsDelivery, screen()->cdsDeliveryNRSEQVENDAPV), sorted);
    QVERIFY(screen()->dbgPadrao->horizontalHeader()->sortIndicatorSection() >= 0);
    // Loading the branch again from the panel starts from the server's order.
    loadBranch(QStringLiteral("1"));
    QCOMPARE(columnTexts(screen()->cdsDelivery, screen()->cdsDeliveryNRSEQVENDAPV), serverOrder);
    // Qt reports section -1 when no column carries the sort indicator.
    QCOMPARE(screen()->dbgPadrao->horizontalHeader()->sortIndicatorSection(), -1);
}

void SortAndTotalsTest::detailGridsSortByTheirTitles_data()
{
    QTest::addColumn<bool>("items");
    QTest::addColumn<QString>("field");
    QTest::newRow("items by quantity") << true << "QTPRODVENDPV";
    QTest::newRow("items by the calculated unit value") << true << "VRUNIT";
    QTest::newRow("receipts by value") << false << "VRMOVIVEND2";
}

void SortAndTotalsTest::detailGridsSortByTheirTitles()
{
    QFETCH(bool, items);
    QFETCH(QString, field);
    loadBranch(QStringLiteral("1"));
    (items ? screen()->mnuItensdoPedido : screen()->mnuRecebimentos)->Click();
    TDBGrid* grid = items ? screen()->dbgItens : screen()->dbgReceb;
    TClientDataSet* detail = items ? screen()->cdsItens : screen()->cdsReceb;
    // An order with at least two detail rows.
    while (detail->RecordCount() < 2 && !screen()->cdsDelivery->Eof())
        screen()->cdsDelivery->Next();
    // The loop above also stops at the last order, so this tells a pair of rows found from a list
    // run through in vain. A single row would count as sorted in any order.
    QVERIFY(detail->RecordCount() >= 2);
    // Moving from order to order fetches details from the server, so the record is emptied only
    // after the search has ended.
    m_harness->takeCalls();
    TField* sorted = detail->FieldByName(field);
    const auto values = [&] {
        QList<double> shown;
        detail->ForEachRecord([&] { shown.append(sorted->AsFloat()); });
        return shown;
    };
    clickTitle(grid, field);
    QList<double> ascending = values();
    QVERIFY(std::is_sorted(ascending.begin(), ascending.end()));
    clickTitle(grid, field);
    QList<double> descending = values();
    // Read backwards, a descending list must ascend: 5, 3, 3, 1 becomes 1, 3, 3, 5.
    QVERIFY(std::is_sorted(descending.rbegin(), descending.rend()));
    QCOMPARE(m_harness->calls, QList<RecordedCall>());
}

void SortAndTotalsTest::orderCountFollowsEveryLoad()
{
    TDBSummary* count = screen()->dbsPadrao;
    QCOMPARE(count->text(), QString()); // no list yet
    loadBranch(QStringLiteral("1"));
    const int orders = screen()->cdsDelivery->RecordCount();
    QVERIFY2(orders >= 1000, "the branch should hold enough orders to show the grouping");
    // The count, then how many of the orders shown are in each situation.
    QMap<QString, int> bySituation;
    screen()->cdsDelivery->ForEachRecord([&] { ++bySituation[screen()->cdsDeliveryIDSITUVENDPV->AsString()]; });
    // With one situation missing, its part of the line would be checked against zero only.
    QVERIFY(bySituation.value("P") > 0 && bySituation.value("F") > 0 && bySituation.value("C") > 0);
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QCOMPARE(count->text(), QStringLiteral("Pedidos: %1 — Pendentes %2 · Concluídos %3 · Cancelados %4")
                                    .arg(brazil.toString(orders), brazil.toString(bySituation.value("P")),
                                         brazil.toString(bySituation.value("F")), brazil.toString(bySituation.value("C")))
                                + countLineValue(screen()));
    // At least one group of three digits is required: 1.234,56 matches and 999,00 does not.
    QVERIFY2(count->text().contains(QRegularExpression(QStringLiteral(" — Valor: R\\$ \\d{1,3}(\\.\\d{3})+,\\d{2}$"))), qPrintable(count->text()));
    QVERIFY(count->text().contains(QLatin1Char('.')));
    // A sort moves no order into another situation: the line stays as it is.
    const QString before = count->text();
    clickTitle(screen()->dbgPadrao, "NMRAZSOCCLIE");
    QCOMPARE(count->text(), before);

    // Entering the branch field closes the list and empties the line. That differs from a branch
    // loaded without orders, which gives a count of zero further down.
    screen()->medCdFilial->setFocus();
    QTRY_COMPARE(count->text(), QString()); // the list is closed while the branch is typed
    loadBranch(QLatin1String(DeliveryHarness::BranchWithoutOrders));
    QCOMPARE(count->text(), QStringLiteral("Pedidos: 0"));
    QVERIFY(count->isVisible());
}

void SortAndTotalsTest::itemTotalsAreTheOrdersTotals()
{
    loadBranch(QStringLiteral("1"));
    screen()->mnuItensdoPedido->Click();
    for (int order = 0; order < 3; ++order) {
        double quantity = 0;
        double value = 0;
        for (int row = 0; row < screen()->cdsItens->RecordCount(); ++row) {
            // While the view lives, the dataset's fields read the given row. It is made anew in
            // each pass and ends with it.
            TDataSet::RecordView view(screen()->cdsItens, row);
            quantity += screen()->cdsItensQTPRODVENDPV->AsFloat();
            // The client's part is added to the unit price before multiplying: two units at 10,50
            // plus 1,25 make 23,50.
            value += screen()->cdsItensQTPRODVENDPV->AsFloat()
                * (screen()->cdsItensVRUNITVENDPV->AsFloat() + screen()->cdsItensVRUNITCLIEPV->AsFloat());
        }
        QCOMPARE(screen()->dbsItens->text(), QStringLiteral("Quantidade total: %1    Valor total: %2")
                                                 .arg(brazilian(quantity, 3), brazilian(value, 2)));
        QVERIFY(screen()->dbsItens->isVisible());
        screen()->cdsDelivery->Next(); // the next order's items are fetched, and summed again
    }
}

void SortAndTotalsTest::orderValueIsWhatItsItemsTotal()
{
    // The Valor column shows, in money, what the items page totals for the order.
    loadBranch(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    TColumn* value = grid->ColumnByField(QStringLiteral("VRTOTVENDPV"));
    QVERIFY(value);
    // A column can exist in the grid without being shown, so finding it is not enough.
    QVERIFY(grid->ColumnShown(value));
    QCOMPARE(grid->model()->headerData(value->Index(), Qt::Horizontal).toString(), QStringLiteral("Valor"));
    screen()->mnuItensdoPedido->Click();
    for (int order = 0; order < 4; ++order) {
        double total = 0;
        for (int row = 0; row < screen()->cdsItens->RecordCount(); ++row) {
            TDataSet::RecordView view(screen()->cdsItens, row);
            total += screen()->cdsItensQTPRODVENDPV->AsFloat()
                * (screen()->cdsItensVRUNITVENDPV->AsFloat() + screen()->cdsItensVRUNITCLIEPV->AsFloat());
        }
        QCOMPARE(grid->CellText(screen()->cdsDelivery->CurrentRow(), value->Index()), UserLocale().toString(total, 'f', 2));
        QVERIFY(screen()->dbsItens->text().endsWith(QStringLiteral("Valor total: %1").arg(brazilian(total, 2))));
        screen()->cdsDelivery->Next();
    }
}

void SortAndTotalsTest::receiptsAreTotalledPerType()
{
    // One order of the branch without orders, paid in parts of every kind, in no kind's order:
    // cash 50,00 with 22,17 of change, 27,83 on the client's account, 1032,69 more in, and a
    // code the catalogue does not know.
    const QString branch = QLatin1String(DeliveryHarness::BranchWithoutOrders);
    {
        // The inner block makes the query and the connection object go out of scope before
        // removeDatabase, which Qt requires to happen with neither still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("receipts"));
        db.setDatabaseName(m_harness->serverDatabase());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, DTVENDAPV, IDDELIVERY) "
                                      "VALUES ('%1', '0000000001', 'F', '2026-12-18 10:00:00', 'S')").arg(branch)));
        // Cash in comes twice and not side by side, so the total 50,00 + 1032,69 = 1082,69 is
        // right only if rows of one type are gathered over the whole list.
        const QList<QPair<QString, double>> receipts{{"T", 27.83}, {"E", 50.0}, {"X", 1.0}, {"S", 22.17}, {"E", 1032.69}};
        int seq = 0;
        for (const auto& [type, value] : receipts) {
            // The sequence is padded with zeros to ten digits, 1 becoming 0000000001. The value
            // goes in with a decimal point, because arg ignores the locale for a plain
            // placeholder, and SQL needs the point.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO MOVCAIXATMP (CDFILIAL, NRSEQUMOVI2, NRSEQVENDAPV, IDTIPOMOVIVE2, "
                                          "DTHRINCMOV2, CDTIPORECE, VRMOVIVEND2) VALUES ('%1', '%2', '0000000001', '%3', "
                                          "'2026-12-18 10:30:00', '001', %4)")
                               .arg(branch).arg(++seq, 10, 10, QLatin1Char('0')).arg(type).arg(value)));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("receipts"));
    loadBranch(branch);
    screen()->mnuRecebimentos->Click();
    QCOMPARE(screen()->cdsReceb->RecordCount(), 5);
    // Money reads the same under the grid as in its cells: no thousands separator in either.
    const QString expected = QStringLiteral("Entrada: 1082,69    Saída: 22,17    Ct. Cliente: 27,83    X: 1,00");
    QCOMPARE(screen()->dbsReceb->text(), expected);
    const int value = screen()->dbgReceb->ColumnByField(QStringLiteral("VRMOVIVEND2"))->Index();
    // Row 4, counted from zero, is the fifth receipt inserted, the one of 1032,69.
    QCOMPARE(screen()->dbgReceb->CellText(4, value), QStringLiteral("1032,69"));
    QVERIFY(screen()->dbsReceb->isVisible());
    screen()->sbtVerificar->click(); // a refresh computes it again
    QCOMPARE(screen()->dbsReceb->text(), expected);
}

void SortAndTotalsTest::situationCellTooltipGivesTheSituationInFull()
{
    loadBranch(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    const int situation = grid->ColumnByField(QStringLiteral("IDSITUVENDPV"))->Index();
    const QMap<QString, QString> inFull{{"P", "Pendente"}, {"F", "Concluído"}, {"C", "Cancelado"}};
    QSet<QString> seen;
    for (int row = 0; row < screen()->cdsDelivery->RecordCount(); ++row) {
        QString code;
        {
            // The braces end the view before the grid's model is asked for its tooltip, so the
            // answer comes from the row of the index alone.
            TDataSet::RecordView view(screen()->cdsDelivery, row);
            code = screen()->cdsDeliveryIDSITUVENDPV->AsString();
        }
        seen.insert(code);
        QCOMPARE(grid->model()->index(row, situation).data(Qt::ToolTipRole).toString(), inFull.value(code));
    }
    // Makes sure the loop met all three situations and no other code. The extra parentheses keep
    // the macro from splitting the list at its commas.
    QCOMPARE(seen, (QSet<QString>{"P", "F", "C"}));

    // The tooltip as the grid shows it when the pointer rests on the first row's cell.
    const QRect cell = grid->visualRect(grid->model()->index(0, situation));
    // The event takes the position twice, in the viewport's coordinates and in the screen's. It is
    // sent to the viewport because an item view gets its cells' tooltip events there.
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(grid->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), grid->model()->index(0, situation).data(Qt::ToolTipRole).toString());
}

QTEST_MAIN(SortAndTotalsTest)
#include "tst_sort_and_totals.moc"
