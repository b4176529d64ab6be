// What a screen shows beside a grid about its data: a summary line computed over the whole
// data set, and a tooltip text per cell.

#include "PacketFor.h"

#include "ClientDataSet.h"
#include "grid/DBGrid.h"
#include "grid/DBSummary.h"
#include "grid/DataSetModel.h"
#include "DataSource.h"
#include "Field.h"

#include <QtTest>

using namespace TestPackets;

namespace {

// Test fixture in which a summary listens to a data set through a data source. The members are
// declared in the order they depend on each other: the field initializers take the address of cds,
// and on destruction the summary goes first, before the source and the data set it reads.
struct Receipts {
    TClientDataSet cds;
    TDataSource dts;
    TField* kind = new TField(&cds, QStringLiteral("IDTIPO"), TFieldType::String, 1);
    TField* value = new TField(&cds, QStringLiteral("VRMOV"), TFieldType::Float);
    TDBSummary summary;
    // Counts the runs of OnSummary, so that a test can tell a recomputed text from one that was
    // kept.
    int computed = 0;

    Receipts()
    {
        dts.SetDataSet(&cds);
        // A null value adds 0 to the total but its row still counts: 10.5, null and 2.0 give "12.5
        // em 3".
        summary.OnSummary = [this](TDataSet* dataSet) {
            ++computed;
            double total = 0;
            dataSet->ForEachRecord([&] { total += value->AsFloat(); });
            return QStringLiteral("%1 em %2").arg(total).arg(dataSet->RecordCount());
        };
        // Attached last, when the handler and the data set are already in place.
        summary.SetDataSource(&dts);
    }

    void load(std::initializer_list<QVariantList> rows)
    {
        cds.SetData(packet({column(QStringLiteral("IDTIPO"), TFieldType::String, 1), column(QStringLiteral("VRMOV"), TFieldType::Float)},
                           rows));
    }
};

} // namespace

class TestSummary : public QObject {
    Q_OBJECT

private slots:
    void summaryFollowsLoadsAndCloses();
    void summaryIsNotComputedOnMovesOrSorts();
    void cellTooltipComesFromTheField();
};

void TestSummary::summaryFollowsLoadsAndCloses()
{
    Receipts r;
    QCOMPARE(r.summary.text(), QString()); // closed
    r.load({{QStringLiteral("E"), 10.5}, {QStringLiteral("S"), null()}, {QStringLiteral("E"), 2.0}});
    QCOMPARE(r.summary.text(), QStringLiteral("12.5 em 3"));
    r.load({{QStringLiteral("E"), 1.0}});
    QCOMPARE(r.summary.text(), QStringLiteral("1 em 1"));
    // An open set without rows is not a closed one: it still gives a text, while Close empties it.
    r.load({});
    QCOMPARE(r.summary.text(), QStringLiteral("0 em 0"));
    r.cds.Close();
    QCOMPARE(r.summary.text(), QString());
}

void TestSummary::summaryIsNotComputedOnMovesOrSorts()
{
    Receipts r;
    r.load({{QStringLiteral("E"), 10.5}, {QStringLiteral("S"), 3.0}});
    r.cds.MoveTo(1);
    const int computed = r.computed;
    r.cds.First();
    // Ascending order puts 3.0 before 10.5, so the current record is now on the second row. A
    // cursor that kept its row number instead of its record would read 3.0 below.
    r.cds.SortBy(r.value);
    QCOMPARE(r.computed, computed);
    // The walk over the rows left the cursor where it was.
    QCOMPARE(r.value->AsFloat(), 10.5);
}

void TestSummary::cellTooltipComesFromTheField()
{
    Receipts r;
    r.kind->OnGetHint = [](TField* field) {
        return field->AsString() == QLatin1String("E") ? QStringLiteral("Entrada") : QString();
    };
    r.load({{QStringLiteral("E"), 1.0}, {QStringLiteral("X"), 2.0}});
    TDBGrid grid;
    grid.SetDataSource(&r.dts);
    grid.SetColumns({QStringLiteral("IDTIPO"), QStringLiteral("VRMOV")});
    QAbstractItemModel* model = grid.model();
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Entrada"));
    QVERIFY(!model->index(1, 0).data(Qt::ToolTipRole).isValid()); // no text, no tooltip
    QVERIFY(!model->index(0, 1).data(Qt::ToolTipRole).isValid()); // a field without hints
}

QTEST_MAIN(TestSummary)
#include "tst_summary.moc"
