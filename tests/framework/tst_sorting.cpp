// Sorting a data set by a column: the order of values of each kind, the index that leaves the
// rows and the current record where they are, and the grid's titles that sort on a click.

#include "PacketFor.h"

#include "ClientDataSet.h"
#include "grid/DBGrid.h"
#include "DataSource.h"
#include "Field.h"
#include "Formats.h"
#include "grid/GridExport.h"
#include "RowOrder.h"

#include <QBuffer>
#include <QDateTime>
#include <QHeaderView>
#include <QtTest>

#include <limits>
#include <optional>

using namespace TestPackets;

namespace {

/// An order list in the packet's order: a numbered code, a name, a value, a date, and a
/// calculated field (twice the value).
struct Orders {
    // Declared ahead of the fields because their initializers below run in member order and take
    // the address of this set.
    TClientDataSet cds;
    TDataSource dts;
    TField* code = new TField(&cds, QStringLiteral("NRPEDIDO"), TFieldType::String, 10);
    TField* name = new TField(&cds, QStringLiteral("NMCLIENTE"), TFieldType::String, 20);
    TField* value = new TField(&cds, QStringLiteral("VRPEDIDO"), TFieldType::Float);
    TField* date = new TField(&cds, QStringLiteral("DTPEDIDO"), TFieldType::DateTime);
    // No column of the packet carries this field; its values come from the OnCalcFields handler
    // set in the constructor.
    TField* doubled = new TField(&cds, QStringLiteral("VRDOBRO"), TFieldType::Float, 0, TFieldKind::Calculated);
    // Counts AfterScroll calls. Tests zero it after their own moves, so that it shows only what a
    // sort caused.
    int scrolls = 0;

    Orders()
    {
        code->IsCode = true;
        cds.OnCalcFields = [this](TDataSet*) { doubled->SetAsFloat(value->AsFloat() * 2); };
        cds.AfterScroll = [this](TDataSet*) { ++scrolls; };
        dts.SetDataSet(&cds);
        // Loaded last, once the handlers and the data source are in place.
        load();
    }

    // The hour is fixed at 10:00, so dates made here differ by their day alone.
    static QDateTime at(int day) { return QDateTime(QDate(2026, 12, day), QTime(10, 0)); }

    void load()
    {
        // The packet order is 150, 1000, 99, 151, which none of the expected sort results equals,
        // so a sort that did nothing cannot pass. Record 99 has a null value and record 151 a null
        // date, which gives both kinds of column a null to place.
        cds.SetData(packet({column(QStringLiteral("NRPEDIDO"), TFieldType::String, 10),
                            column(QStringLiteral("NMCLIENTE"), TFieldType::String, 20),
                            column(QStringLiteral("VRPEDIDO"), TFieldType::Float),
                            column(QStringLiteral("DTPEDIDO"), TFieldType::DateTime)},
                           {{QStringLiteral("0000000150"), QStringLiteral("Bruno"), 30.0, at(3)},
                            {QStringLiteral("0000001000"), QStringLiteral("Álvaro"), 10.0, at(1)},
                            {QStringLiteral("0000000099"), QStringLiteral("alberto"), null(), at(2)},
                            {QStringLiteral("0000000151"), QStringLiteral("Ana"), 20.0, null()}}));
        // Drops any scrolls counted while the packet was loaded, so a test sees only those that
        // follow.
        scrolls = 0;
    }

    /// The codes in the order shown, the cursor left where it was.
    QStringList codes()
    {
        QStringList shown;
        // Four digits are enough to tell the records apart: "0000000150" becomes "0150", the form
        // the expected lists use.
        cds.ForEachRecord([&] { shown.append(code->AsString().right(4)); });
        return shown;
    }
};

} // namespace

// Qt Test calls init before and cleanup after each test function, and once per row for those fed
// by a _data function. Every test builds its own data, so none depends on what another sorted or
// moved.
class TestSorting : public QObject {
    Q_OBJECT

private slots:
    // The expected order of the names holds for Portuguese collation, so the locale is set here
    // and not left to the machine's own.
    void init() { SetUserLocale(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void cleanup() { ResetUserLocale(); }

    void valuesSortByTheirKind_data();
    void valuesSortByTheirKind();
    void equalValuesKeepThePacketOrderBothWays();
    void storedNumbersAndDatesSortByTheirValues_data();
    void storedNumbersAndDatesSortByTheirValues();
    void sortKeepsTheCurrentRecordWithoutAScroll();
    void reloadAndCloseReturnToThePacketOrder();
    void clearSortKeepsTheCurrentRecord();
    void sortOfAClosedSetIsRefused();
    void titleClickSortsAndAgainDescends();
    void titlesDoNotSortUnlessSwitchedOn();
    void exportWritesTheRowsInTheOrderShown();
};

void TestSorting::valuesSortByTheirKind_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("codes");

    // Codes by their number, leading zeros aside; names by the Portuguese collation (accents
    // and case after the letters: "alberto", "Álvaro", "Ana"), not by character codes, which
    // would put "Álvaro" last; nulls first, and last when descending.
    QTest::newRow("code") << "NRPEDIDO" << false << QStringList{"0099", "0150", "0151", "1000"};
    // No two codes are equal, so this is the exact reverse of the ascending list. With equal
    // values it would not be, as equalValuesKeepThePacketOrderBothWays shows.
    QTest::newRow("code descending") << "NRPEDIDO" << true << QStringList{"1000", "0151", "0150", "0099"};
    QTest::newRow("name by collation") << "NMCLIENTE" << false << QStringList{"0099", "1000", "0151", "0150"};
    QTest::newRow("name descending") << "NMCLIENTE" << true << QStringList{"0150", "0151", "1000", "0099"};
    // The values in this order are null, 10, 20 and 30.
    QTest::newRow("number, null first") << "VRPEDIDO" << false << QStringList{"0099", "1000", "0151", "0150"};
    QTest::newRow("number descending, null last") << "VRPEDIDO" << true << QStringList{"0150", "0151", "1000", "0099"};
    // Record 151 has no date and leads, followed by the 1st, 2nd and 3rd of the month.
    QTest::newRow("date") << "DTPEDIDO" << false << QStringList{"0151", "1000", "0099", "0150"};
    // The doubled values run 60, 40, 20, and record 99, which has no value to double, comes last.
    QTest::newRow("calculated") << "VRDOBRO" << true << QStringList{"0150", "0151", "1000", "0099"};
}

void TestSorting::valuesSortByTheirKind()
{
    QFETCH(QString, field);
    QFETCH(bool, descending);
    QFETCH(QStringList, codes);
    Orders orders;
    orders.cds.SortBy(orders.cds.FieldByName(field), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QCOMPARE(orders.codes(), codes);
    QCOMPARE(orders.cds.SortField(), orders.cds.FieldByName(field));
}

// Calls RowOrder directly, with no data set between. A result lists row numbers in sorted order,
// so {3, 0, 2, 1} means that row 3 is shown first.
void TestSorting::equalValuesKeepThePacketOrderBothWays()
{
    // An empty string stands for null here: it is passed as an invalid QVariant.
    const auto order = [](const QStringList& values, Qt::SortOrder sortOrder, RowOrder::KeyKind kind) {
        return RowOrder::sorted(
            int(values.size()), [&](int row) { return values[row].isEmpty() ? QVariant() : QVariant(values[row]); },
            kind, sortOrder, QLocale(QLocale::Portuguese, QLocale::Brazil));
    };
    // "150" and "0150" are the same code; a code of more digits than a double holds exactly
    // still sorts by its number, after the shorter ones and before codes with letters.
    const QStringList codes{"0150", "A1", "150", "99", "", "12345678901234567890", "12345678901234567891"};
    QCOMPARE(order(codes, Qt::AscendingOrder, RowOrder::KeyKind::Code), (std::vector<int>{4, 3, 0, 2, 5, 6, 1}));
    // Not the ascending list reversed: rows 0 and 2, both code 150, stay as 0 then 2, while the
    // null in row 4 moves to the end.
    QCOMPARE(order(codes, Qt::DescendingOrder, RowOrder::KeyKind::Code), (std::vector<int>{1, 6, 5, 0, 2, 3, 4}));
    const QStringList names{"b", "a", "b", "c"};
    // "c" is first, then the two "b" of rows 0 and 2 in their packet order, then "a".
    QCOMPARE(order(names, Qt::DescendingOrder, RowOrder::KeyKind::Text), (std::vector<int>{3, 0, 2, 1}));
    // Texts ranked from their UTF-8 come in the same order, nulls and ties included.
    const QStringList texts{"Bruno", "", "álvaro", "Álvaro", "bruno", "", "Ana"};
    // Owns the bytes that the string views below point into, so it must stay alive and unchanged
    // until sortedTexts has returned.
    std::vector<QByteArray> utf8;
    for (const QString& t : texts)
        utf8.push_back(t.toUtf8());
    for (const Qt::SortOrder sortOrder : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        const std::vector<int> fromUtf8 = RowOrder::sortedTexts(
            int(texts.size()),
            [&](int row) {
                return texts[row].isEmpty() ? RowOrder::TextValue{}
                                            : RowOrder::TextValue{false, std::string_view(utf8[size_t(row)].constData(), size_t(utf8[size_t(row)].size()))};
            },
            sortOrder, QLocale(QLocale::Portuguese, QLocale::Brazil));
        // The QVariant sort serves as the reference, so this checks that both routes agree and not
        // what the order itself is.
        QCOMPARE(fromUtf8, order(texts, sortOrder, RowOrder::KeyKind::Text));
    }
    // Numbers compared by their values come in the order the keys of values give, many ties
    // and nulls among them, in a short list and in one long enough for the radix sort.
    for (const int count : {500, 20000}) {
        std::vector<std::optional<double>> numbers;
        // The remainder by 23 and the two scales give at most 45 distinct values, hence the many
        // ties. For example, n = 1 gives 14 * 0.25 - 11.5 = -8, n = 5 gives 1e12 - 11.5, and n = 3
        // is null.
        for (int n = 0; n < count; ++n)
            numbers.push_back(n % 7 == 3 ? std::nullopt : std::optional<double>(double((n * 37) % 23) * (n % 5 == 0 ? 1e12 : 0.25) - 11.5));
        for (const Qt::SortOrder sortOrder : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const std::vector<int> direct = RowOrder::sortedNumbers(
                int(numbers.size()), [&](int row) { return numbers[size_t(row)] ? RowOrder::NumberValue{false, *numbers[size_t(row)]} : RowOrder::NumberValue{}; },
                sortOrder);
            // With so many ties the two lists match only if both sorts leave equal rows in the
            // same order.
            const std::vector<int> byVariant = RowOrder::sorted(
                int(numbers.size()), [&](int row) { return numbers[size_t(row)] ? QVariant(*numbers[size_t(row)]) : QVariant(); },
                RowOrder::KeyKind::Number, sortOrder, QLocale(QLocale::Portuguese, QLocale::Brazil));
            QCOMPARE(direct, byVariant);
        }
    }
}

void TestSorting::storedNumbersAndDatesSortByTheirValues_data()
{
    QTest::addColumn<TFieldType>("type");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QList<int>>("ascending");
    QTest::addColumn<QList<int>>("descending");

    // Rows are numbered from 0 in the packet; equal values and nulls keep that order both ways.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 36000000 ms after midnight is 10:00; the second argument adds milliseconds to that.
    const auto day = [](int d, int ms = 0) { return QDateTime(QDate(2026, 12, d), QTime::fromMSecsSinceStartOfDay(36000000 + ms)); };
    // Ascending gives the nulls (1, 4), the ones (2, 5), then the twos (0, 3). Descending swaps
    // the groups but keeps the order inside each.
    QTest::newRow("equal numbers and nulls") << TFieldType::Float << QVariantList{2.0, null(), 1.0, 2.0, null(), 1.0}
                                             << QList<int>{1, 4, 2, 5, 0, 3} << QList<int>{0, 3, 2, 5, 1, 4};
    // Rows 0, 1, 3 and 4 must tie although the bits of 0.0 and -0.0 differ. The -1e-300 in row 5
    // is still below zero and must not be taken as equal to it.
    QTest::newRow("minus zero is zero") << TFieldType::Float << QVariantList{0.0, -0.0, -1.0, 0.0, -0.0, -1e-300}
                                        << QList<int>{2, 5, 0, 1, 3, 4} << QList<int>{0, 1, 3, 4, 5, 2};
    // Both NaNs tie whatever their sign, so rows 0 and 4 keep their order. Every comparison with
    // NaN is false, so its place has to be decided by a rule of its own.
    QTest::newRow("NaN above the infinite") << TFieldType::Float << QVariantList{nan, inf, -inf, 1.0, -nan, null()}
                                            << QList<int>{5, 2, 3, 1, 0, 4} << QList<int>{0, 4, 1, 3, 2, 5};
    QTest::newRow("whole numbers") << TFieldType::Integer << QVariantList{qlonglong(3), qlonglong(-2), null(), qlonglong(3), qlonglong(0)}
                                   << QList<int>{2, 1, 4, 0, 3} << QList<int>{0, 3, 4, 1, 2};
    // Rows 0 and 4 are one millisecond after row 1, so they must follow it when ascending; a
    // comparison by whole seconds would tie all three.
    QTest::newRow("dates, a millisecond apart") << TFieldType::DateTime << QVariantList{day(2, 1), day(2), null(), day(1), day(2, 1), day(31)}
                                                << QList<int>{2, 3, 1, 0, 4, 5} << QList<int>{5, 0, 4, 1, 3, 2};
}

void TestSorting::storedNumbersAndDatesSortByTheirValues()
{
    QFETCH(TFieldType, type);
    QFETCH(QVariantList, values);
    QFETCH(QList<int>, ascending);
    QFETCH(QList<int>, descending);
    TClientDataSet cds;
    // Carries each row's packet number, so the order shown can be read back even where the sorted
    // values are equal.
    auto* row = new TField(&cds, QStringLiteral("NRLINHA"), TFieldType::Integer);
    auto* value = new TField(&cds, QStringLiteral("VALOR"), type);
    TDataPacket rows;
    rows.fields = {column(QStringLiteral("NRLINHA"), TFieldType::Integer), column(QStringLiteral("VALOR"), type)};
    for (int r = 0; r < values.size(); ++r) {
        // The packet's values lie row after row, in the order of its fields: first the row number,
        // then the value.
        rows.values.push_back(qlonglong(r));
        rows.values.push_back(values[r]);
    }
    cds.SetData(rows);
    // The descending sort is applied over the ascending one without a reload, and ties must still
    // follow the packet order.
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        cds.SortBy(value, order);
        QList<int> shown;
        cds.ForEachRecord([&] { shown.append(int(row->AsFloat())); });
        QCOMPARE(shown, order == Qt::AscendingOrder ? ascending : descending);
    }
}

void TestSorting::sortKeepsTheCurrentRecordWithoutAScroll()
{
    Orders orders;
    orders.cds.MoveTo(1); // order 1000, Álvaro
    orders.scrolls = 0;
    orders.cds.SortBy(orders.code);
    QCOMPARE(orders.code->AsString(), QStringLiteral("0000001000"));
    // The calculated field still belongs to the same record: its value of 10, doubled.
    QCOMPARE(orders.doubled->AsFloat(), 20.0);
    // RecNo counts from 1, while MoveTo counts from 0. The codes are now shown as 99, 150, 151,
    // 1000, which puts this record fourth.
    QCOMPARE(orders.cds.RecNo(), 4);
    QCOMPARE(orders.scrolls, 0);
    // Moves go by the order shown.
    orders.cds.First();
    QCOMPARE(orders.code->AsString(), QStringLiteral("0000000099"));
    orders.cds.Next();
    QCOMPARE(orders.code->AsString(), QStringLiteral("0000000150"));
}

void TestSorting::reloadAndCloseReturnToThePacketOrder()
{
    Orders orders;
    orders.cds.SortBy(orders.value, Qt::DescendingOrder);
    // Loads a new packet with the sort still in force; the sort must not carry over to it.
    orders.load();
    QCOMPARE(orders.codes(), (QStringList{"0150", "1000", "0099", "0151"}));
    QCOMPARE(orders.cds.SortField(), nullptr);

    // Sorts again, since the reload has already cleared the first sort and Close would have
    // nothing left to drop.
    orders.cds.SortBy(orders.value);
    orders.cds.Close();
    QCOMPARE(orders.cds.SortField(), nullptr);
}

void TestSorting::clearSortKeepsTheCurrentRecord()
{
    Orders orders;
    orders.cds.SortBy(orders.name);
    orders.cds.First(); // alberto, order 99, third in the packet
    orders.cds.ClearSort();
    QCOMPARE(orders.codes(), (QStringList{"0150", "1000", "0099", "0151"}));
    QCOMPARE(orders.code->AsString(), QStringLiteral("0000000099"));
    // The record was first in the sorted order and is third in the packet's, so its number changes
    // while the record stays current.
    QCOMPARE(orders.cds.RecNo(), 3);
}

void TestSorting::sortOfAClosedSetIsRefused()
{
    Orders orders;
    orders.cds.Close();
    // Any exception derived from std::exception passes; neither its exact type nor its text is
    // fixed here.
    QVERIFY_THROWS_EXCEPTION(std::exception, orders.cds.SortBy(orders.code));
}

namespace {

// The window comes first because the grid's initializer needs it as parent, and as parent it also
// deletes the grid. Members are destroyed in reverse, so the orders go before the window and its
// grid.
struct GridOverOrders {
    QWidget window;
    Orders orders;
    TDBGrid* grid = new TDBGrid(&window);

    GridOverOrders()
    {
        grid->SetDataSource(&orders.dts);
        // These positions are the column numbers that the tests click: 0 is the code, 1 the name,
        // 2 the value.
        grid->SetColumns({QStringLiteral("NRPEDIDO"), QStringLiteral("NMCLIENTE"), QStringLiteral("VRPEDIDO")}, {90, 90, 70});
        grid->resize(300, 200);
    }
    // Returns the result for the test to verify, because a QVERIFY in here would leave only this
    // helper and let the test run on.
    bool show()
    {
        window.resize(320, 220);
        window.show();
        // A machine loaded by other builds can take a while to map a window.
        return QTest::qWaitForWindowExposed(&window, 30000);
    }
    void clickTitle(int column)
    {
        QHeaderView* header = grid->horizontalHeader();
        // The position is relative to the header's viewport, where the click is sent. The middle
        // of the title keeps clear of the section's edges, where a press can start a resize
        // instead.
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }
    // Reads through the grid's model, so it sees what the grid displays and not just what the data
    // set holds.
    QString shownCode(int row) const { return grid->model()->index(row, 0).data().toString(); }
};

} // namespace

void TestSorting::titleClickSortsAndAgainDescends()
{
    GridOverOrders g;
    g.grid->SetSortOnTitleClick(true);
    QVERIFY(g.show());
    g.orders.cds.MoveTo(3); // order 151
    g.orders.scrolls = 0;
    QHeaderView* header = g.grid->horizontalHeader();

    g.clickTitle(0);
    QCOMPARE(g.shownCode(0), QStringLiteral("0000000099"));
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The same order is current, on its new row, in the grid too.
    QCOMPARE(g.orders.code->AsString(), QStringLiteral("0000000151"));
    // Rows count from 0: in 99, 150, 151, 1000 the current order 151 is in row 2.
    QCOMPARE(g.grid->currentIndex().row(), 2);

    g.clickTitle(0);
    QCOMPARE(g.shownCode(0), QStringLiteral("0000001000"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Descending, the codes run 1000, 151, 150, 99, so the same order is now in row 1.
    QCOMPARE(g.grid->currentIndex().row(), 1);

    g.clickTitle(1); // another column starts ascending
    QCOMPARE(g.shownCode(0), QStringLiteral("0000000099"));
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Covers all three clicks together, and must be checked before the load below, which zeroes
    // the counter.
    QCOMPARE(g.orders.scrolls, 0);

    g.orders.load(); // the packet's order, without an indicator
    QCOMPARE(g.shownCode(0), QStringLiteral("0000000150"));
    // A section of -1 is how the header says that no title has an indicator.
    QCOMPARE(header->sortIndicatorSection(), -1);
}

void TestSorting::titlesDoNotSortUnlessSwitchedOn()
{
    GridOverOrders g;
    QVERIFY(g.show());
    // A sort by name would bring order 99 to the top; order 150 there shows that the packet's
    // order still stands.
    g.clickTitle(1);
    QCOMPARE(g.shownCode(0), QStringLiteral("0000000150"));
    QCOMPARE(g.orders.cds.SortField(), nullptr);
}

void TestSorting::exportWritesTheRowsInTheOrderShown()
{
    GridOverOrders g;
    g.grid->SetSortOnTitleClick(true);
    QVERIFY(g.show());
    g.clickTitle(0);
    // The second click on the same title turns the sort to descending, so order 1000 is expected
    // first and 99 last.
    g.clickTitle(0);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    WriteGridAsCsv(g.grid, &file);
    const QStringList lines = QString::fromUtf8(file.data()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One line of titles and four records. The empty piece after the last line break is dropped by
    // SkipEmptyParts.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[1].contains(QLatin1String("0000001000")));
    QVERIFY(lines[4].contains(QLatin1String("0000000099")));
}

// The grid tests need a QApplication, which this macro creates. The moc file is included after it
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestSorting)
#include "tst_sorting.moc"
