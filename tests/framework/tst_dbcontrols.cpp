// Data-aware controls and the search over a data set.

#include "PacketFor.h"

#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "controls/DBControls.h"
#include "DataSource.h"
#include "Field.h"
#include "services/Procurar.h"
#include "ScriptedInteraction.h"

#include <QtTest>

using namespace TestPackets;

namespace {

// Both fields are built on cds in their initialisers, so cds has to stay declared above them. The
// fixture starts with a closed data set; each test calls load() when it wants rows, which lets a
// test check the state before any data arrives.
struct Orders {
    TClientDataSet cds;
    TDataSource dts;
    TField* number = new TField(&cds, QStringLiteral("NRSEQVENDAPV"), TFieldType::String, 10);
    TField* client = new TField(&cds, QStringLiteral("NMRAZSOCCLIE"), TFieldType::String, 50);

    Orders() { dts.SetDataSet(&cds); }

    // Tests rely on this row order. MoveTo() and the search count rows from 0 while RecNo() counts
    // from 1, so "0000000043" is row 2 and RecNo 3. Its null client covers empty text, and the
    // lower-case last row covers matching without regard to case.
    void load()
    {
        cds.SetData(packet({column(QStringLiteral("NRSEQVENDAPV"), TFieldType::String, 10),
                            column(QStringLiteral("NMRAZSOCCLIE"), TFieldType::String, 50)},
                           {{QStringLiteral("0000000041"), QStringLiteral("Mercado Central")},
                            {QStringLiteral("0000000042"), QStringLiteral("Padaria Pão Quente")},
                            {QStringLiteral("0000000043"), null()},
                            {QStringLiteral("0000000044"), QStringLiteral("padaria do bairro")}}));
    }
};

} // namespace

class TestDBControls : public QObject {
    Q_OBJECT

private slots:
    void textAndMemoFollowCurrentRecord();
    void navigatorMovesAndFollowsState();
    // Qt Test pairs a slot ending in _data with the slot of the same name: the first fills the
    // table, the second runs once per table row.
    void findRowStartingWith_data();
    void findRowStartingWith();
    void searchMatchesTheShownText_data();
    void searchMatchesTheShownText();
    void procuraGoesThroughSeamOnlyWhenOpen();
};

void TestDBControls::textAndMemoFollowCurrentRecord()
{
    Orders orders;
    TDBText text;
    TDBMemo memo;
    // Binding happens while the data set is still closed, so the control has to show nothing now
    // and fill itself when load() opens it.
    text.SetDataField(&orders.dts, QStringLiteral("NMRAZSOCCLIE"));
    // The field was created with an upper-case name, so this also checks that the lookup ignores
    // case.
    memo.SetDataField(&orders.dts, QStringLiteral("nrseqvendapv"));
    QCOMPARE(text.text(), QString());

    orders.load();
    QCOMPARE(text.text(), QStringLiteral("Mercado Central"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("0000000041"));
    orders.cds.Next();
    QCOMPARE(text.text(), QStringLiteral("Padaria Pão Quente"));
    // The third row has a null client. The control must go empty here and not keep the previous
    // row's text.
    orders.cds.Next();
    QCOMPARE(text.text(), QString());
    QCOMPARE(memo.toPlainText(), QStringLiteral("0000000043"));
    orders.cds.Close();
    QCOMPARE(text.text(), QString());
    QCOMPARE(memo.toPlainText(), QString());
    QVERIFY(memo.isReadOnly());
}

void TestDBControls::navigatorMovesAndFollowsState()
{
    Orders orders;
    TDBNavigator navigator;
    navigator.SetDataSource(&orders.dts);
    // The buttons are found by object name. findChild() gives null when a name or type does not
    // match, so the pointers are checked before use.
    auto* next = navigator.findChild<TButtonFlat*>(QStringLiteral("nbNext"));
    auto* last = navigator.findChild<TButtonFlat*>(QStringLiteral("nbLast"));
    auto* first = navigator.findChild<TButtonFlat*>(QStringLiteral("nbFirst"));
    QVERIFY(next && last && first);
    QVERIFY(!next->isEnabled());

    orders.load();
    QVERIFY(next->isEnabled());
    next->Click();
    QCOMPARE(orders.cds.RecNo(), 2);
    last->Click();
    QCOMPARE(orders.cds.RecNo(), 4);
    first->Click();
    QCOMPARE(orders.cds.RecNo(), 1);

    // An open data set with columns but no rows leaves nowhere to move, so the button must go back
    // to disabled, as before the load.
    orders.cds.SetData(packet({column(QStringLiteral("NRSEQVENDAPV"), TFieldType::String, 10),
                               column(QStringLiteral("NMRAZSOCCLIE"), TFieldType::String, 50)},
                              {}));
    QVERIFY(!next->isEnabled());
}

void TestDBControls::findRowStartingWith_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("row");

    QTest::newRow("first match") << "NMRAZSOCCLIE" << "Padaria" << 0 << 1;
    QTest::newRow("case ignored") << "NMRAZSOCCLIE" << "PADARIA" << 0 << 1;
    // The search starts at row 2, whose client is null and is passed over, and stops at row 3,
    // "padaria do bairro".
    QTest::newRow("next match") << "NMRAZSOCCLIE" << "padaria" << 2 << 3;
    QTest::newRow("no match") << "NMRAZSOCCLIE" << "Bar" << 0 << -1;
    // "Mercado Central" is row 0 and the search starts at row 1. It does not wrap round, so the
    // result is -1.
    QTest::newRow("past the end") << "NMRAZSOCCLIE" << "Mercado" << 1 << -1;
    QTest::newRow("other field") << "NRSEQVENDAPV" << "0000000043" << 0 << 2;
    QTest::newRow("empty text matches the first row") << "NMRAZSOCCLIE" << "" << 0 << 0;
    // A start below zero counts as row 0, so -3 still finds the first order.
    QTest::newRow("negative start") << "NRSEQVENDAPV" << "0000000041" << -3 << 0;
}

void TestDBControls::findRowStartingWith()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, row);

    Orders orders;
    orders.load();
    orders.cds.MoveTo(1);
    int scrolls = 0;
    // The counter is installed after MoveTo(1), so it sees only scrolls caused by the search. The
    // search has to read other rows while the cursor, the current record and the count stay as
    // they were.
    orders.cds.AfterScroll = [&](TDataSet*) { ++scrolls; };
    QCOMPARE(FindRowStartingWith(&orders.cds, field, text, from), row);
    QCOMPARE(orders.cds.RecNo(), 2);
    QCOMPARE(orders.client->AsString(), QStringLiteral("Padaria Pão Quente"));
    QCOMPARE(scrolls, 0);
}

void TestDBControls::searchMatchesTheShownText_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    QTest::newRow("anywhere in the text") << "Padaria Pão Quente" << "Quente" << true;
    QTest::newRow("case ignored") << "Padaria Pão Quente" << "PADARIA" << true;
    QTest::newRow("accents ignored both ways") << "Açougue São José" << "acougue sao" << true;
    QTest::newRow("accents typed, none shown") << "Acougue" << "Açougue" << true;
    QTest::newRow("other text") << "Padaria Pão Quente" << "Bar" << false;
    QTest::newRow("order number without its zeros") << "0000000150" << "150" << true;
    QTest::newRow("order number with its zeros") << "0000000150" << "0000000150" << true;
    // "150" is part of "0000001500", yet must not match. A plain order number is compared without
    // its leading zeros, so 150 finds 0000000150 only.
    QTest::newRow("another number holding the digits") << "0000001500" << "150" << false;
    // Dropping leading zeros must still leave one digit to compare when the number is all zeros.
    QTest::newRow("zero") << "0000000000" << "0" << true;
    QTest::newRow("masked code, part of it") << "12.345.678" << "345.6" << true;
    // The dots keep this from being treated as a plain number, so a part of it is enough: "345" is
    // found inside "12.345.678".
    QTest::newRow("masked code, digits only") << "12.345.678" << "345" << true;
    QTest::newRow("formatted number") << "1.234,50" << "234,5" << true;
    QTest::newRow("blanks around the typed text") << "Padaria" << "  pada " << true;
    QTest::newRow("nothing typed") << "Padaria" << "" << true;
}

void TestDBControls::searchMatchesTheShownText()
{
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QCOMPARE(SearchMatches(shown, typed), matches);
}

void TestDBControls::procuraGoesThroughSeamOnlyWhenOpen()
{
    ScriptedInteraction person;
    Orders orders;
    // A closed data set and a null one must both return before a search is asked for, so the count
    // stays 0.
    Procura(&orders.cds);
    Procura(nullptr);
    QCOMPARE(person.searches, 0);

    orders.load();
    // The script plays the user choosing row 3. RecNo 4 afterwards shows that the cursor stays
    // where the search left it.
    person.onSearch = [](TDataSet* dataSet) { dataSet->MoveTo(3); };
    Procura(&orders.cds);
    QCOMPARE(person.searches, 1);
    QCOMPARE(orders.cds.RecNo(), 4);
}

QTEST_MAIN(TestDBControls)
#include "tst_dbcontrols.moc"
