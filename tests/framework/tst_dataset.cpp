// The client data set family: loading packets, the cursor, and the order of the data-set events.

#include "PacketFor.h"

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Errors.h"
#include "Field.h"

#include <QtTest>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace TestPackets;

namespace {

// Exercises TClientDataSet through the fields, cursor, data source and handlers that a screen
// would use. Tests work on an Items fixture: packets go in through SetData or ShowPreview, the
// fields then read the row in view, and the handlers installed by record() append a text entry per
// event, so that order can be compared as a plain list. Where record() is called matters: after
// the first load it keeps the set-up events out of the list, before it the calculation already
// runs for that load. Expected values come mostly from the three rows of Items::three().
QString stateName(TDataSetState state)
{
    switch (state) {
    case TDataSetState::dsInactive: return QStringLiteral("inactive");
    case TDataSetState::dsBrowse: return QStringLiteral("browse");
    case TDataSetState::dsEdit: return QStringLiteral("edit");
    case TDataSetState::dsInsert: return QStringLiteral("insert");
    case TDataSetState::dsCalcFields: return QStringLiteral("calc");
    }
    // Reached for a state without a case above; the recorded entry is then a bare "state:", which
    // matches none of the expected lists. Leaving out a default label lets compilers that check
    // enum switches point at a missing state.
    return QString();
}

/// An item data set as the screens declare them: a code, a name, two unit values and their
/// sum as a calculated field; the data source and every event record into `events`.
struct Items {
    TClientDataSet cds;
    // Declared after cds, so it is destroyed before the data set it was given.
    TDataSource dts;
    TField* code;
    TField* name;
    TField* sale;
    TField* client;
    TField* unit;
    // Filled by the handlers of record() in the order they run; a test may clear it between two
    // phases.
    std::vector<QString> events;

    // Declares the fields before a packet is loaded, because SetData binds columns to the fields
    // that exist by then and rejects a packet that lacks one of the data fields. The set stays
    // closed until a test loads it.
    Items()
    {
        // raggedPacketIsRejected looks for this name in the error message.
        cds.setObjectName(QStringLiteral("cdsItens"));
        code = new TField(&cds, QStringLiteral("CDPRODUTO"), TFieldType::String, 4);
        name = new TField(&cds, QStringLiteral("NMPRODUTO"), TFieldType::String, 10);
        sale = new TField(&cds, QStringLiteral("VRUNITVENDPV"), TFieldType::Float);
        client = new TField(&cds, QStringLiteral("VRUNITCLIEPV"), TFieldType::Float);
        // Calculated, so packets carry no column for it; its value comes from OnCalcFields, and
        // without that handler nothing here fills it.
        unit = new TField(&cds, QStringLiteral("VRUNIT"), TFieldType::Float, 0, TFieldKind::Calculated);
        dts.SetDataSet(&cds);
    }

    // Installs the recording handlers, and with them the calculation of unit. They capture this,
    // so the fixture must stay where it is afterwards: a copied or moved Items would leave them
    // writing to the old one. OnDataChange is not hooked here; the preview test sets it itself.
    void record()
    {
        dts.OnStateChange = [this](QObject*) { events.push_back(QStringLiteral("state:") + stateName(dts.State())); };
        cds.AfterOpen = [this](TDataSet*) { events.push_back(QStringLiteral("open")); };
        cds.AfterClose = [this](TDataSet*) { events.push_back(QStringLiteral("close")); };
        cds.AfterScroll = [this](TDataSet*) { events.push_back(QStringLiteral("scroll:") + code->AsString()); };
        // A null unit value reads as 0 through AsFloat, so the sum is written even when both are
        // null. For row 0002 of three() that is 2.0 + 0 = 2.0.
        cds.OnCalcFields = [this](TDataSet*) {
            events.push_back(QStringLiteral("calc:") + code->AsString());
            unit->SetAsFloat(client->AsFloat() + sale->AsFloat());
        };
    }

    // Builds a packet that fits the declared fields. Values go by position: code, name, sale,
    // client. Sale comes before client, so swapping them still loads and leaves the sum the same,
    // but the two fields read wrong. An empty list gives a packet with columns and no rows.
    static TDataPacket rows(std::initializer_list<QVariantList> values)
    {
        return packet({column(QStringLiteral("CDPRODUTO"), TFieldType::String, 4),
                       column(QStringLiteral("NMPRODUTO"), TFieldType::String, 10),
                       column(QStringLiteral("VRUNITVENDPV"), TFieldType::Float),
                       column(QStringLiteral("VRUNITCLIEPV"), TFieldType::Float)},
                      values);
    }

    // Rows chosen for their nulls: the calculated sums are 10.5 + 1.25 = 11.75 for 0001, 0 + 2.0 =
    // 2.0 for 0002 and 0 + 0 = 0.0 for 0003. Many tests below rely on these numbers and on the
    // codes, so a change here reaches them.
    static TDataPacket three()
    {
        return rows({{QStringLiteral("0001"), QStringLiteral("Arroz"), 10.5, 1.25},
                     {QStringLiteral("0002"), QStringLiteral("Feijão"), null(), 2.0},
                     {QStringLiteral("0003"), QStringLiteral("Café"), null(), null()}});
    }
};

// Collects the field from first record to last. The loop depends on Eof turning true only when
// Next is tried from the last record, not on arriving there; otherwise 0003 would be missed. On an
// empty set Eof is true at once and the list stays empty. The cursor is left on the last record.
QStringList visitForward(TDataSet& ds, TField* field)
{
    QStringList seen;
    ds.First();
    while (!ds.Eof()) {
        seen.append(field->AsString());
        ds.Next();
    }
    return seen;
}

// Mirror of visitForward: Last must leave Bof false even when the last record is also the first,
// and Bof turns true when Prior finds nothing before row one. With three() it reads 0003, 0002,
// 0001 and leaves the cursor on the first record.
QStringList visitBackward(TDataSet& ds, TField* field)
{
    QStringList seen;
    ds.Last();
    while (!ds.Bof()) {
        seen.append(field->AsString());
        ds.Prior();
    }
    return seen;
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it supplies the rows for the slot of the same name without the suffix, which
// runs once per row. The tests build their data sets locally, so no state passes from one to the
// next.
class TestDataSet : public QObject {
    Q_OBJECT

private slots:
    void setDataBindsFieldsByNameIgnoringCaseAndOrder();
    void setDataIgnoresColumnsNoFieldDeclares();
    void floatFieldAcceptsIntegerColumn();
    void setDataRejectsPacketAndKeepsDataSetAsItWas_data();
    void setDataRejectsPacketAndKeepsDataSetAsItWas();
    void rejectedPacketLeavesClosedSetClosed();
    void raggedPacketIsRejected();
    void emptyPacketOpensEmptySet();
    void emptyReloadRunsNoAfterScroll();

    void cursorMovesAndReportsEnds();
    void forwardAndBackwardWalksVisitEveryRecord();
    void walksOverOneRecordVisitItOnce();
    void moveToClampsAndRecNoFollows();
    void movingOnClosedSetIsAnError();

    void reloadOfOpenSetRunsEventsInOrder();
    void everyMoveRunsAfterScrollAndRecalculates();
    void moveToSameRecordRunsNoEvents();
    void calculatedFieldSumsUnitValuesWithNullsAsZero_data();
    void calculatedFieldSumsUnitValuesWithNullsAsZero();
    void recordViewCalculatesViewedRowAndRestoresCurrent();
    void recordViewWhoseCalculationFailsRestoresCurrent();
    void recordViewOfRowPastEndReadsNulls();

    void previewShowsRowsWithoutTouchingTheSet_data();
    void previewShowsRowsWithoutTouchingTheSet();
    void previewThatDoesNotFitIsNotShown();

    void writingDataFieldIsRejected();
    void writingCalculatedFieldOutsideCalculationIsRejected();
    void handlerFailureInsideSetDataPropagates();
    void fieldByNameNamesMissingField();
};

void TestDataSet::setDataBindsFieldsByNameIgnoringCaseAndOrder()
{
    Items items;
    items.cds.SetData(packet({column(QStringLiteral("vrunitclIEPV"), TFieldType::Float),
                              column(QStringLiteral("nmproduto"), TFieldType::String, 10),
                              column(QStringLiteral("VRUNITVENDPV"), TFieldType::Float),
                              column(QStringLiteral("CdProduto"), TFieldType::String, 4)},
                             {{2.0, QStringLiteral("Arroz"), 10.0, QStringLiteral("0001")}}));

    QVERIFY(items.cds.Active());
    QCOMPARE(items.code->AsString(), QStringLiteral("0001"));
    QCOMPARE(items.name->AsString(), QStringLiteral("Arroz"));
    QCOMPARE(items.sale->AsFloat(), 10.0);
    QCOMPARE(items.client->AsFloat(), 2.0);
}

void TestDataSet::setDataIgnoresColumnsNoFieldDeclares()
{
    Items items;
    // The undeclared columns hold values that would be refused in a bound one: a long text in a
    // column of size 1, and on the second row the number 42.0 in a text column. The load must
    // still pass, so those values are not checked.
    TDataPacket extra = packet({column(QStringLiteral("EXTRA"), TFieldType::DateTime),
                                column(QStringLiteral("CDPRODUTO"), TFieldType::String, 4),
                                column(QStringLiteral("NMPRODUTO"), TFieldType::String, 10),
                                column(QStringLiteral("OUTRO"), TFieldType::String, 1),
                                column(QStringLiteral("VRUNITVENDPV"), TFieldType::Float),
                                column(QStringLiteral("VRUNITCLIEPV"), TFieldType::Float)},
                               {{QDateTime(QDate(2026, 1, 2), QTime(3, 4)), QStringLiteral("0001"), QStringLiteral("Arroz"),
                                 QStringLiteral("texto longo demais para qualquer campo"), 1.0, 2.0},
                                {null(), QStringLiteral("0002"), QStringLiteral("Feijão"), 42.0, 3.0, 4.0}});
    items.cds.SetData(extra);

    QCOMPARE(items.cds.RecordCount(), 2);
    QCOMPARE(items.code->AsString(), QStringLiteral("0001"));
    QCOMPARE(items.client->AsFloat(), 2.0);
    // The second row proves that rows are stepped by the width of the packet, six columns, and not
    // by the four bound fields: its code is the value at index 6 + 1 = 7.
    items.cds.Next();
    QCOMPARE(items.code->AsString(), QStringLiteral("0002"));
    QCOMPARE(items.name->AsString(), QStringLiteral("Feijão"));
    QCOMPARE(items.sale->AsFloat(), 3.0);
    QVERIFY(!items.cds.FindField(QStringLiteral("EXTRA")));
}

// Integer to float is the one type difference accepted here: 12 is read as 12.0. A text column for
// a float field is refused, as the rejection table below shows.
void TestDataSet::floatFieldAcceptsIntegerColumn()
{
    TClientDataSet cds;
    auto* value = new TField(&cds, QStringLiteral("VRMOVIVEND2"), TFieldType::Float);
    cds.SetData(packet({column(QStringLiteral("VRMOVIVEND2"), TFieldType::Integer)}, {{qlonglong(12)}}));
    QCOMPARE(value->AsFloat(), 12.0);
}

// One row per reason for refusal, with the field that the error must name. Column names and types
// must agree with the QFETCH lines of the test.
void TestDataSet::setDataRejectsPacketAndKeepsDataSetAsItWas_data()
{
    QTest::addColumn<TDataPacket>("bad");
    QTest::addColumn<QString>("fieldNamed");

    const auto name = column(QStringLiteral("NMPRODUTO"), TFieldType::String, 10);
    const auto sale = column(QStringLiteral("VRUNITVENDPV"), TFieldType::Float);
    const auto clie = column(QStringLiteral("VRUNITCLIEPV"), TFieldType::Float);
    const auto code = column(QStringLiteral("CDPRODUTO"), TFieldType::String, 4);

    QTest::newRow("lacks a declared field")
        << packet({code, name, sale}, {{QStringLiteral("0009"), QStringLiteral("X"), 1.0}}) << QStringLiteral("VRUNITCLIEPV");
    QTest::newRow("column of the wrong type")
        << packet({code, name, column(QStringLiteral("VRUNITVENDPV"), TFieldType::String, 5), clie},
                  {{QStringLiteral("0009"), QStringLiteral("X"), QStringLiteral("1,0"), 1.0}})
        << QStringLiteral("VRUNITVENDPV");
    // The column types fit and the first row is good; the fault sits in row two, so checking the
    // header or the first row alone would let it through.
    QTest::newRow("text in a float column")
        << packet({code, name, sale, clie},
                  {{QStringLiteral("0009"), QStringLiteral("X"), 1.0, 1.0},
                   {QStringLiteral("0010"), QStringLiteral("Y"), QStringLiteral("dez"), 1.0}})
        << QStringLiteral("VRUNITVENDPV");
    QTest::newRow("number in a text column")
        << packet({code, name, sale, clie}, {{9.0, QStringLiteral("X"), 1.0, 1.0}}) << QStringLiteral("CDPRODUTO");
    // Five characters for a field of size 4.
    QTest::newRow("text longer than its field")
        << packet({code, name, sale, clie}, {{QStringLiteral("00009"), QStringLiteral("X"), 1.0, 1.0}})
        << QStringLiteral("CDPRODUTO");
    // "1234567890" has exactly the 10 characters allowed and is valid; the next row has 11. This
    // pins the limit as inclusive and checked beyond the first row.
    QTest::newRow("longer text on a later row")
        << packet({code, name, sale, clie},
                  {{QStringLiteral("0009"), QStringLiteral("1234567890"), 1.0, 1.0},
                   {QStringLiteral("0010"), QStringLiteral("12345678901"), 1.0, 1.0}})
        << QStringLiteral("NMPRODUTO");
}

void TestDataSet::setDataRejectsPacketAndKeepsDataSetAsItWas()
{
    QFETCH(TDataPacket, bad);
    QFETCH(QString, fieldNamed);

    Items items;
    items.cds.SetData(Items::three());
    // Leaves the cursor on row 2, so that a set wrongly reset to its first row would be noticed.
    items.cds.Next();
    items.record();

    try {
        items.cds.SetData(bad);
        // QFAIL notes the failure and leaves the test function, so the catch below does not hide
        // an accepted packet.
        QFAIL("the packet was accepted");
    } catch (const EFrameworkError& e) {
        QVERIFY2(e.message().contains(fieldNamed), qPrintable(e.message()));
    }

    // An empty list means the packet was checked before the open set was closed; closing first
    // would have recorded "state:inactive" and "close".
    QVERIFY(items.events.empty());
    QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(items.cds.RecordCount(), 3);
    QCOMPARE(items.cds.RecNo(), 2);
    QCOMPARE(items.code->AsString(), QStringLiteral("0002"));
    QCOMPARE(items.name->AsString(), QStringLiteral("Feijão"));
}

void TestDataSet::rejectedPacketLeavesClosedSetClosed()
{
    Items items;
    items.record();
    // The packet has no rows, yet three declared data fields are missing from its columns: that
    // alone is enough to refuse it.
    QVERIFY_THROWS_EXCEPTION(EFrameworkError,
                             items.cds.SetData(packet({column(QStringLiteral("CDPRODUTO"), TFieldType::String, 4)}, {})));
    QVERIFY(!items.cds.Active());
    QVERIFY(items.events.empty());
}

void TestDataSet::raggedPacketIsRejected()
{
    Items items;
    items.cds.SetData(Items::three());
    TDataPacket ragged = Items::three();
    // Three rows of four columns make 12 values; 11 no longer divide into whole rows. No single
    // field is at fault, so the message is expected to name the data set instead.
    ragged.values.pop_back();
    try {
        items.cds.SetData(ragged);
        QFAIL("a ragged packet was accepted");
    } catch (const EFrameworkError& e) {
        QVERIFY2(e.message().contains(QLatin1String("cdsItens")), qPrintable(e.message()));
    }
    QCOMPARE(items.cds.RecordCount(), 3);
}

// Open and empty is a state of its own: dsBrowse like a filled set, but RecNo is 0, Bof and Eof
// are both true and the fields read null. A closed set also answers 0 records, so Active or State
// must tell the two apart.
void TestDataSet::emptyPacketOpensEmptySet()
{
    Items items;
    items.cds.SetData(Items::rows({}));

    QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
    QVERIFY(items.cds.IsEmpty());
    QCOMPARE(items.cds.RecordCount(), 0);
    QCOMPARE(items.cds.RecNo(), 0);
    QVERIFY(items.cds.Eof());
    QVERIFY(items.cds.Bof());
    QVERIFY(items.code->IsNull());
    QCOMPARE(items.code->AsString(), QString());
    QVERIFY(items.unit->IsNull());

    // Moving over no rows is no error and changes nothing.
    items.cds.First();
    items.cds.Next();
    items.cds.Last();
    items.cds.Prior();
    QVERIFY(items.cds.Eof() && items.cds.Bof());
}

void TestDataSet::emptyReloadRunsNoAfterScroll()
{
    // There is no row to be positioned on: the row-change handlers of a screen must not run for
    // an empty list (they would fetch the details of an order that does not exist).
    Items items;
    items.cds.SetData(Items::three());
    items.record();
    items.cds.SetData(Items::rows({}));

    // Closing and opening are reported as for a filled set, but there is neither a "calc" nor a
    // "scroll" entry, since both belong to a current row.
    const std::vector<QString> expected{QStringLiteral("state:inactive"), QStringLiteral("close"), QStringLiteral("state:browse"),
                                        QStringLiteral("open")};
    QCOMPARE(items.events, expected);
}

void TestDataSet::cursorMovesAndReportsEnds()
{
    Items items;
    items.cds.SetData(Items::three());
    TClientDataSet& ds = items.cds;

    QCOMPARE(ds.RecNo(), 1);
    QVERIFY(ds.Bof());
    QVERIFY(!ds.Eof());

    ds.Next();
    QCOMPARE(ds.RecNo(), 2);
    QVERIFY(!ds.Bof());
    QVERIFY(!ds.Eof());

    // Last raises Eof straight away, while the record itself is still readable; Prior then clears
    // it again.
    ds.Last();
    QCOMPARE(ds.RecNo(), 3);
    QCOMPARE(items.code->AsString(), QStringLiteral("0003"));
    QVERIFY(ds.Eof());

    ds.Prior();
    QCOMPARE(ds.RecNo(), 2);
    QVERIFY(!ds.Eof());

    ds.First();
    QCOMPARE(ds.RecNo(), 1);
    QVERIFY(ds.Bof());
    ds.Prior(); // before the first: stays, still at the beginning
    QCOMPARE(ds.RecNo(), 1);
    QVERIFY(ds.Bof());

    QCOMPARE(ds.RecordCount(), 3);
    QVERIFY(!ds.IsEmpty());
}

void TestDataSet::forwardAndBackwardWalksVisitEveryRecord()
{
    Items items;
    items.cds.SetData(Items::three());
    const QStringList all{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003")};
    QCOMPARE(visitForward(items.cds, items.code), all);
    QCOMPARE(visitBackward(items.cds, items.code),
             (QStringList{QStringLiteral("0003"), QStringLiteral("0002"), QStringLiteral("0001")}));
}

// With one record, first and last coincide. The walks work because First leaves Eof false and Last
// leaves Bof false on a set that has a row.
void TestDataSet::walksOverOneRecordVisitItOnce()
{
    Items items;
    items.cds.SetData(Items::rows({{QStringLiteral("0001"), QStringLiteral("Arroz"), 1.0, 1.0}}));
    QCOMPARE(visitForward(items.cds, items.code), QStringList{QStringLiteral("0001")});
    QCOMPARE(visitBackward(items.cds, items.code), QStringList{QStringLiteral("0001")});
}

// MoveTo and CurrentRow count from 0, RecNo and SetRecNo from 1: MoveTo(2) gives RecNo 3. Targets
// outside the rows are clamped and raise the matching end flag, so 99 ends on RecNo 3 with Eof and
// -5 on RecNo 1 with Bof.
void TestDataSet::moveToClampsAndRecNoFollows()
{
    Items items;
    items.cds.SetData(Items::three());
    items.cds.MoveTo(2);
    QCOMPARE(items.cds.RecNo(), 3);
    QCOMPARE(items.cds.CurrentRow(), 2);
    items.cds.SetRecNo(2);
    QCOMPARE(items.code->AsString(), QStringLiteral("0002"));
    items.cds.MoveTo(99);
    QCOMPARE(items.cds.RecNo(), 3);
    QVERIFY(items.cds.Eof());
    items.cds.MoveTo(-5);
    QCOMPARE(items.cds.RecNo(), 1);
    QVERIFY(items.cds.Bof());
}

// Moves throw on a closed set, whereas reading its position, count or fields gives 0 or null. An
// open set without rows accepts the same moves quietly.
void TestDataSet::movingOnClosedSetIsAnError()
{
    Items items;
    QVERIFY_THROWS_EXCEPTION(EFrameworkError, items.cds.First());
    QVERIFY_THROWS_EXCEPTION(EFrameworkError, items.cds.MoveTo(0));
    QCOMPARE(items.cds.RecNo(), 0);
    QCOMPARE(items.cds.RecordCount(), 0);
    QVERIFY(items.cds.IsEmpty());
    QVERIFY(items.code->IsNull());
}

void TestDataSet::reloadOfOpenSetRunsEventsInOrder()
{
    Items items;
    items.cds.SetData(Items::three());
    // Starts from the last row, to show that the reload does not carry the old position over.
    items.cds.Last();
    items.record();

    items.cds.SetData(Items::rows({{QStringLiteral("0007"), QStringLiteral("Sal"), 1.0, 0.5},
                                   {QStringLiteral("0008"), QStringLiteral("Óleo"), 2.0, 0.5}}));

    // The first row is calculated before the state change and AfterOpen are reported, so those
    // handlers can already read unit; AfterScroll comes last. Row 0008 has no entry because a row
    // is calculated when it comes into view, not when it is loaded.
    const std::vector<QString> expected{QStringLiteral("state:inactive"), QStringLiteral("close"), QStringLiteral("calc:0007"),
                                        QStringLiteral("state:browse"), QStringLiteral("open"), QStringLiteral("scroll:0007")};
    QCOMPARE(items.events, expected);
    QCOMPARE(items.cds.RecNo(), 1);
    QCOMPARE(items.unit->AsFloat(), 1.5);
}

void TestDataSet::everyMoveRunsAfterScrollAndRecalculates()
{
    Items items;
    items.cds.SetData(Items::three());
    // Installed after the load, so the first row has not been calculated yet; the 11.75 checked
    // further down comes from the return with First.
    items.record();

    items.cds.Next();
    QCOMPARE(items.unit->AsFloat(), 2.0);
    items.cds.Next();
    QCOMPARE(items.unit->AsFloat(), 0.0);
    items.cds.First();
    QCOMPARE(items.unit->AsFloat(), 11.75);
    items.cds.MoveTo(1);

    // In each pair the calculation comes before the scroll, so an AfterScroll handler sees the sum
    // of the new row and not that of the one just left.
    const std::vector<QString> expected{QStringLiteral("calc:0002"), QStringLiteral("scroll:0002"), QStringLiteral("calc:0003"),
                                        QStringLiteral("scroll:0003"), QStringLiteral("calc:0001"), QStringLiteral("scroll:0001"),
                                        QStringLiteral("calc:0002"), QStringLiteral("scroll:0002")};
    QCOMPARE(items.events, expected);
}

void TestDataSet::moveToSameRecordRunsNoEvents()
{
    Items items;
    items.cds.SetData(Items::three());
    items.cds.MoveTo(1);
    items.record();
    // Row index 1 and RecNo 2 are the same record, the one already current, so both calls have
    // nothing to report.
    items.cds.MoveTo(1);
    items.cds.SetRecNo(2);
    QVERIFY(items.events.empty());
}

void TestDataSet::calculatedFieldSumsUnitValuesWithNullsAsZero_data()
{
    // QVariant rather than double, so that a null can stand in the table.
    QTest::addColumn<QVariant>("sale");
    QTest::addColumn<QVariant>("client");
    QTest::addColumn<double>("unit");

    QTest::newRow("both") << QVariant(10.5) << QVariant(1.25) << 11.75;
    QTest::newRow("both null") << null() << null() << 0.0;
    QTest::newRow("sale null") << null() << QVariant(1.25) << 1.25;
    QTest::newRow("client null") << QVariant(10.5) << null() << 10.5;
}

void TestDataSet::calculatedFieldSumsUnitValuesWithNullsAsZero()
{
    QFETCH(QVariant, sale);
    QFETCH(QVariant, client);
    QFETCH(double, unit);

    Items items;
    // The calculation must be in place before the load, which calculates the first row; no later
    // move would do it here.
    items.record();
    items.cds.SetData(Items::rows({{QStringLiteral("0001"), QStringLiteral("A"), sale, client}}));
    // Null unit values give a sum of 0.0, not a null sum.
    QVERIFY(!items.unit->IsNull());
    QCOMPARE(items.unit->AsFloat(), unit);
}

// RecordView puts another row under the fields for as long as it lives. The inner braces end its
// life before the following checks, which is what brings the current record back.
void TestDataSet::recordViewCalculatesViewedRowAndRestoresCurrent()
{
    Items items;
    items.cds.SetData(Items::three());
    items.record();
    {
        TDataSet::RecordView view(&items.cds, 1);
        QCOMPARE(items.code->AsString(), QStringLiteral("0002"));
        QCOMPARE(items.unit->AsFloat(), 2.0);
        QCOMPARE(items.cds.RecNo(), 1); // the cursor does not move
    }
    QCOMPARE(items.code->AsString(), QStringLiteral("0001"));
    // The handler was installed after the load, so this value can only come from the recalculation
    // made when the view ended.
    QCOMPARE(items.unit->AsFloat(), 11.75);

    // Viewing, then the current record recalculated as it comes back in view; no scroll.
    const std::vector<QString> expected{QStringLiteral("calc:0002"), QStringLiteral("calc:0001")};
    QCOMPARE(items.events, expected);
}

// When a constructor throws, the destructor of that object does not run. RecordView therefore has
// to put the current row, its calculated value and the state back before the exception leaves its
// constructor; this test holds it to that.
void TestDataSet::recordViewWhoseCalculationFailsRestoresCurrent()
{
    Items items;
    items.cds.SetData(Items::three());
    items.cds.OnCalcFields = [&](TDataSet*) {
        if (items.code->AsString() == QLatin1String("0003"))
            throw EFrameworkError(QStringLiteral("falha no cálculo"));
        items.unit->SetAsFloat(items.client->AsFloat() + items.sale->AsFloat());
    };
    items.cds.First();
    QVERIFY_THROWS_EXCEPTION(EFrameworkError, TDataSet::RecordView(&items.cds, 2));

    QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
    QCOMPARE(items.code->AsString(), QStringLiteral("0001"));
    QCOMPARE(items.unit->AsFloat(), 11.75);
}

// Index 3 is one past the last of three rows. Unlike MoveTo, a view does not clamp: it reads nulls
// instead of repeating row 0003.
void TestDataSet::recordViewOfRowPastEndReadsNulls()
{
    Items items;
    items.cds.SetData(Items::three());
    {
        TDataSet::RecordView view(&items.cds, 3);
        QVERIFY(items.code->IsNull());
        QCOMPARE(items.name->AsString(), QString());
    }
    QCOMPARE(items.code->AsString(), QStringLiteral("0001"));
}

// The table crosses both questions: whether the set was open before the preview, and whether the
// real load arrives or EndPreview has to take the rows away.
void TestDataSet::previewShowsRowsWithoutTouchingTheSet_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<bool>("loadAfter"); // the previewed load comes in; else it failed
    QTest::newRow("first load, in") << false << true;
    QTest::newRow("first load, failed") << false << false;
    QTest::newRow("reload, in") << true << true;
    QTest::newRow("reload, failed") << true << false;
}

void TestDataSet::previewShowsRowsWithoutTouchingTheSet()
{
    QFETCH(bool, openBefore);
    QFETCH(bool, loadAfter);
    Items items;
    if (openBefore) {
        items.cds.SetData(Items::three());
        // Off the first row and before the listeners are added, so the position can be checked
        // later and the move itself is not counted.
        items.cds.MoveTo(1);
    }
    int previews = 0;
    int controls = 0;
    // Preview listeners are told apart from ordinary ones: the preview must reach the first
    // counter and leave the second at 0.
    items.dts.addPreviewListener([&] { ++previews; });
    items.dts.addListener([&](TDataSource::Event) { ++controls; });
    items.dts.OnDataChange = [&](QObject*) { items.events.push_back(QStringLiteral("data")); };
    items.record();

    QVERIFY(items.cds.ShowPreview(Items::rows({{QStringLiteral("0009"), QStringLiteral("Sal"), 1.0, 0.5},
                                               {QStringLiteral("0010"), QStringLiteral("Óleo"), 2.0, null()}})));
    QVERIFY(items.cds.Previewing());
    QCOMPARE(items.cds.ShownRowCount(), 2);
    QCOMPARE(previews, 1);
    // The set itself is as it was: state, rows, cursor; no event and no control heard of it.
    QCOMPARE(items.cds.Active(), openBefore);
    // RecordCount keeps speaking of the set's own rows while ShownRowCount above speaks of the two
    // previewed ones.
    QCOMPARE(items.cds.RecordCount(), openBefore ? 3 : 0);
    QCOMPARE(items.cds.RecNo(), openBefore ? 2 : 0);
    QCOMPARE(controls, 0);
    QVERIFY(items.events.empty());
    {
        // A grid painting a row of the preview reads it with its calculated values.
        TDataSet::RecordView view(&items.cds, 1);
        QCOMPARE(items.code->AsString(), QStringLiteral("0010"));
        QCOMPARE(items.name->AsString(), QStringLiteral("Óleo"));
        // Client is null and sale is 2.0, so the sum is 0 + 2.0: the calculation handler works on
        // preview rows as well, even when the set itself is closed.
        QCOMPARE(items.unit->AsFloat(), 2.0);
    }
    items.events.clear(); // the calculations of the painted row

    if (loadAfter) {
        items.cds.SetData(Items::three());
        QVERIFY(!items.cds.Previewing());
        QCOMPARE(previews, 1); // the grids follow the open, as for any load
        QCOMPARE(items.cds.RecordCount(), 3);
        QCOMPARE(items.code->AsString(), QStringLiteral("0001"));
        // An open set reports its closing first; a closed one has nothing to close, so the
        // calculation of the first row leads.
        QVERIFY(items.events.front() == (openBefore ? QStringLiteral("state:inactive") : QStringLiteral("calc:0001")));
        QCOMPARE(std::count(items.events.begin(), items.events.end(), QStringLiteral("open")), 1);
        QCOMPARE(std::count(items.events.begin(), items.events.end(), QStringLiteral("scroll:0001")), 1);
        // What follows is for a load that failed, and would not hold after SetData has replaced
        // the rows.
        return;
    }
    items.cds.EndPreview();
    QVERIFY(!items.cds.Previewing());
    // One call for showing the preview and one for taking it away.
    QCOMPARE(previews, 2);
    QCOMPARE(controls, 0);
    QCOMPARE(items.cds.ShownRowCount(), openBefore ? 3 : 0);
    QCOMPARE(items.cds.Active(), openBefore);
    if (openBefore) {
        // The current record is back in view, calculated values included.
        QCOMPARE(items.cds.RecNo(), 2);
        QCOMPARE(items.code->AsString(), QStringLiteral("0002"));
        // 2.0 + 0 for row 0002, calculated anew, because the handler was not yet installed when
        // the set was loaded.
        QCOMPARE(items.unit->AsFloat(), 2.0);
    } else {
        QVERIFY(items.code->IsNull());
    }
    // Only "calc" entries may have come up: bringing a row back into view calculates it, but must
    // not look like a move, an open or a data change to a screen.
    QVERIFY(std::none_of(items.events.begin(), items.events.end(), [](const QString& e) {
        return e.startsWith(QLatin1String("scroll")) || e == QLatin1String("open") || e.startsWith(QLatin1String("state")) || e == QLatin1String("data");
    }));
    items.cds.EndPreview(); // once ended, again is nothing
    QCOMPARE(previews, 2);
}

// SetData throws for a packet that lacks declared fields; ShowPreview returns false, notifies no
// preview listener and leaves the set's own three rows showing.
void TestDataSet::previewThatDoesNotFitIsNotShown()
{
    Items items;
    items.cds.SetData(Items::three());
    int previews = 0;
    items.dts.addPreviewListener([&] { ++previews; });
    TDataPacket wrong = packet({column(QStringLiteral("CDPRODUTO"), TFieldType::String, 4)}, {{QStringLiteral("0001")}});
    QVERIFY(!items.cds.ShowPreview(wrong));
    QVERIFY(!items.cds.Previewing());
    QCOMPARE(previews, 0);
    QCOMPARE(items.cds.ShownRowCount(), 3);
}

void TestDataSet::writingDataFieldIsRejected()
{
    Items items;
    items.cds.SetData(Items::three());
    try {
        items.code->SetValue(QStringLiteral("9999"));
        QFAIL("a data field was written");
    } catch (const EFrameworkError& e) {
        QVERIFY(e.message().contains(QLatin1String("CDPRODUTO")));
    }
    QCOMPARE(items.code->AsString(), QStringLiteral("0001"));

    // Not even from inside the calculation.
    bool thrown = false;
    items.cds.OnCalcFields = [&](TDataSet*) {
        // Caught inside the handler because an exception that left it would come out of Next and
        // end the test before the flag is checked.
        try {
            items.sale->SetAsFloat(1.0);
        } catch (const EFrameworkError&) {
            thrown = true;
        }
    };
    // The move to row 2 is what runs the handler.
    items.cds.Next();
    QVERIFY(thrown);
}

void TestDataSet::writingCalculatedFieldOutsideCalculationIsRejected()
{
    Items items;
    items.record();
    items.cds.SetData(Items::three());
    // The load has finished, so the set is no longer calculating and the write is refused; unit
    // keeps 11.75 instead of taking 5.0.
    QVERIFY_THROWS_EXCEPTION(EFrameworkError, items.unit->SetAsFloat(5.0));
    QCOMPARE(items.unit->AsFloat(), 11.75);
}

void TestDataSet::handlerFailureInsideSetDataPropagates()
{
    Items items;
    // AfterScroll is the last event of a load, so when it throws the rows are already in place and
    // stay there. The exception reaches the caller of SetData with its message unchanged.
    items.cds.AfterScroll = [](TDataSet*) { throw EFrameworkError(QStringLiteral("falha ao buscar os itens")); };
    try {
        items.cds.SetData(Items::three());
        QFAIL("the failure was swallowed");
    } catch (const EFrameworkError& e) {
        QCOMPARE(e.message(), QStringLiteral("falha ao buscar os itens"));
    }
    // The packet had been accepted: the set is open on its first row.
    QVERIFY(items.cds.Active());
    QCOMPARE(items.cds.RecordCount(), 3);

    // With the scroll handler removed, the calculation is the one left to fail. It throws a type
    // from outside the framework, which must arrive as it is and not be turned into an
    // EFrameworkError.
    items.cds.AfterScroll = nullptr;
    items.cds.OnCalcFields = [](TDataSet*) { throw std::runtime_error("calc"); };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, items.cds.SetData(Items::three()));
}

// FieldByName ignores letter case and throws for an unknown name, putting that name in the
// message; FindField, used further up, gives a null result instead.
void TestDataSet::fieldByNameNamesMissingField()
{
    Items items;
    QCOMPARE(items.cds.FieldByName(QStringLiteral("nmproduto")), items.name);
    try {
        items.cds.FieldByName(QStringLiteral("NAOEXISTE"));
        QFAIL("no error");
    } catch (const EFrameworkError& e) {
        QVERIFY(e.message().contains(QLatin1String("NAOEXISTE")));
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below has to
// stay, since the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
