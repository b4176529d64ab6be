// The list picker: PesquisaLista over the interaction seam, the list texts, and the real dialog.

#include "PacketFor.h"

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Errors.h"
#include "Field.h"
#include "wire/ListText.h"
#include "services/Pesqlista.h"
#include "ScriptedInteraction.h"
#include "services/ListPickerDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableView>
#include <QLineEdit>
#include <QLabel>
#include <QtTest>

#include <optional>

// Tests picking several keys from a list, in three layers. PesquisaLista() runs against a
// ScriptedInteraction that answers for the person, with a quoted list text passed in and out.
// Wire::formatListText() and parseListText() are checked as each other's inverse, and
// ListPickerDialog is then driven by real mouse and key events. An optional list of keys tells a
// cancelled pick, or a text that cannot be parsed, from an empty list, and the metatype
// declaration lets it serve as test data.
Q_DECLARE_METATYPE(std::optional<QStringList>)

using namespace TestPackets;

namespace {

// Two texts in one: the title before the bar and, after it, the message shown when there is
// nothing to pick from.
const QString clientCaption = QStringLiteral("Cliente|Não há cliente cadastrado.");

/// The client picker's data: key, name, and a hidden field.
struct Clients {
    // Declared before the data source that points to it, and so destroyed after it.
    TClientDataSet cds;
    TDataSource dts;

    Clients()
    {
        cds.setObjectName(QStringLiteral("cdsCliente"));
        new TField(&cds, QStringLiteral("CDCLIENTE"), TFieldType::String, 10);
        new TField(&cds, QStringLiteral("NMRAZSOCCLIE"), TFieldType::String, 50);
        auto* hidden = new TField(&cds, QStringLiteral("IDATIVO"), TFieldType::String, 1);
        // Takes the field out of the columns the picker shows, while its value stays in the
        // packet.
        hidden->Visible = false;
        dts.SetDataSet(&cds);
    }

    // The columns repeat the fields above in name, type, size and order, and a row must give its
    // three values in that order. Calling it again replaces the rows.
    void load(std::initializer_list<QVariantList> rows)
    {
        cds.SetData(packet({column(QStringLiteral("CDCLIENTE"), TFieldType::String, 10),
                            column(QStringLiteral("NMRAZSOCCLIE"), TFieldType::String, 50),
                            column(QStringLiteral("IDATIVO"), TFieldType::String, 1)},
                           rows));
    }

    // The rows are chosen for their awkward parts: a name with an apostrophe, a key with one, and
    // an accented name. The order matters, as marked keys are expected back in row order.
    void loadThree()
    {
        load({{QStringLiteral("0001"), QStringLiteral("Mercado Central"), QStringLiteral("S")},
              {QStringLiteral("0002"), QStringLiteral("Padaria O'Brien"), QStringLiteral("S")},
              {QStringLiteral("O'B"), QStringLiteral("Bar do Zé"), QStringLiteral("N")}});
    }
};

} // namespace

class TestPesqLista : public QObject {
    Q_OBJECT

private slots:
    void emptyDataSetShowsSecondPartOfCaption();
    void incomingListPreMarksItsKeys();
    void pickedKeysComeBackAsListText_data();
    void pickedKeysComeBackAsListText();
    void wrongKeyFieldFailsBeforeAnyPick();

    void listTextFormat_data();
    void listTextFormat();
    void listTextParse_data();
    void listTextParse();

    void realDialogMarksClearsAndToggles();
    void realDialogOverHiddenFieldsShowsThemAll();
    void searchBoxNarrowsTheRows_data();
    void searchBoxNarrowsTheRows();
    void markingActsOnTheRowsShown();
    void columnsHoldTheirTextsOnOneLine();
    void markFieldIsTheTickNotAColumn();
};

// With no rows the picker must not open. The person gets the second caption text, and the list
// passed in keeps its value.
void TestPesqLista::emptyDataSetShowsSecondPartOfCaption()
{
    ScriptedInteraction person;
    Clients clients;
    clients.load({});
    QString list = QStringLiteral("'0001'");
    PesquisaLista(&clients.dts, QStringLiteral("CDCLIENTE"), clientCaption, false, list);

    QCOMPARE(person.errors, QStringList{QStringLiteral("Não há cliente cadastrado.")});
    QVERIFY(person.pickListTitles.isEmpty());
    QCOMPARE(list, QStringLiteral("'0001'"));
}

void TestPesqLista::incomingListPreMarksItsKeys()
{
    ScriptedInteraction person;
    Clients clients;
    clients.loadThree();
    QStringList marked;
    QString keyField;
    TDataSet* shown = nullptr;
    person.onPickList = [&](TDataSet* dataSet, const QString& key, const QString&,
                            const QStringList& incoming) -> std::optional<QStringList> {
        shown = dataSet;
        keyField = key;
        marked = incoming;
        // Confirms with the same keys it was given, so the list must come out as it went in.
        return std::optional<QStringList>(incoming);
    };
    // The doubled quote is undone on the way in, so 'O''B' reaches the picker as O'B, and is
    // doubled again on the way out.
    QString list = QStringLiteral("'0001','O''B'");
    PesquisaLista(&clients.dts, QStringLiteral("CDCLIENTE"), clientCaption, false, list);

    QCOMPARE(person.pickListTitles, QStringList{QStringLiteral("Cliente")});
    QCOMPARE(shown, &clients.cds);
    QCOMPARE(keyField, QStringLiteral("CDCLIENTE"));
    QCOMPARE(marked, (QStringList{QStringLiteral("0001"), QStringLiteral("O'B")}));
    QCOMPARE(list, QStringLiteral("'0001','O''B'"));
    QVERIFY(person.errors.isEmpty());
}

// The incoming text, the person's answer, and the text expected afterwards.
void TestPesqLista::pickedKeysComeBackAsListText_data()
{
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<std::optional<QStringList>>("picked");
    QTest::addColumn<QString>("outgoing");

    QTest::newRow("two keys") << "" << std::optional<QStringList>(QStringList{"0001", "0002"}) << "'0001','0002'";
    QTest::newRow("quote inside is doubled") << "'0001'" << std::optional<QStringList>(QStringList{"O'B"}) << "'O''B'";
    // Confirming with nothing marked empties the list. The next row has no answer at all, meaning
    // a cancel, and must leave the list alone.
    QTest::newRow("nothing marked") << "'0001'" << std::optional<QStringList>(QStringList{}) << "";
    QTest::newRow("cancel keeps the list") << "'0001','0002'" << std::optional<QStringList>() << "'0001','0002'";
    QTest::newRow("cancel keeps an empty list") << "" << std::optional<QStringList>() << "";
}

void TestPesqLista::pickedKeysComeBackAsListText()
{
    QFETCH(QString, incoming);
    QFETCH(std::optional<QStringList>, picked);
    QFETCH(QString, outgoing);

    ScriptedInteraction person;
    Clients clients;
    clients.loadThree();
    // Returns the row's answer whatever is asked, so this test looks at nothing but the conversion
    // of the result.
    person.onPickList = [&](TDataSet*, const QString&, const QString&, const QStringList&) { return picked; };
    QString list = incoming;
    PesquisaLista(&clients.dts, QStringLiteral("CDCLIENTE"), clientCaption, false, list);
    QCOMPARE(list, outgoing);
}

// An unknown key field is an error by the caller, so it is thrown to the caller, and before the
// picker is opened.
void TestPesqLista::wrongKeyFieldFailsBeforeAnyPick()
{
    ScriptedInteraction person;
    Clients clients;
    clients.loadThree();
    QString list;
    QVERIFY_THROWS_EXCEPTION(EFrameworkError,
                             PesquisaLista(&clients.dts, QStringLiteral("CHAVE"), clientCaption, false, list));
    QVERIFY(person.pickListTitles.isEmpty());
}

void TestPesqLista::listTextFormat_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one") << QStringList{"0001"} << "'0001'";
    QTest::newRow("two") << QStringList{"0001", "0002"} << "'0001','0002'";
    // The second key is two quote characters. Each is doubled, making four, and the enclosing pair
    // brings the total to six.
    QTest::newRow("quote doubled") << QStringList{"O'B", "''"} << "'O''B',''''''";
    QTest::newRow("comma inside") << QStringList{"a,b"} << "'a,b'";
    // One empty key gives a pair of quotes, while no keys give an empty text, so the two stay
    // distinct.
    QTest::newRow("empty key") << QStringList{""} << "''";
    QTest::newRow("accents") << QStringList{"José"} << "'José'";
}

void TestPesqLista::listTextFormat()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    QCOMPARE(Wire::formatListText(keys), text);
    // The reverse direction on the same rows, so the two functions cannot drift apart unnoticed.
    QCOMPARE(Wire::parseListText(text), std::optional<QStringList>(keys)); // and back
}

// The parser is strict: a text that does not follow the format exactly gives no result at all, not
// the part that could be read.
void TestPesqLista::listTextParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QStringList>>("keys");

    using Keys = std::optional<QStringList>;
    // An empty text is valid and means no keys, unlike the malformed rows, which expect an empty
    // optional.
    QTest::newRow("empty") << "" << Keys(QStringList{});
    QTest::newRow("two") << "'0001','0002'" << Keys(QStringList{"0001", "0002"});
    QTest::newRow("doubled quote") << "'O''B'" << Keys(QStringList{"O'B"});
    QTest::newRow("comma inside quotes") << "'a,b','c'" << Keys(QStringList{"a,b", "c"});
    QTest::newRow("unquoted") << "0001" << Keys();
    QTest::newRow("unterminated") << "'0001" << Keys();
    QTest::newRow("trailing comma") << "'0001'," << Keys();
    // A blank between items is refused, not skipped.
    QTest::newRow("blank after comma") << "'0001', '0002'" << Keys();
    // The two quotes in the middle read as one escaped quote, so the item runs on to the end and
    // is never closed.
    QTest::newRow("missing comma") << "'0001''0002" << Keys();
    QTest::newRow("text after quote") << "'0001'x" << Keys();
    QTest::newRow("lone quote") << "'" << Keys();
}

void TestPesqLista::listTextParse()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QStringList>, keys);
    QCOMPARE(Wire::parseListText(text), keys);
}

void TestPesqLista::realDialogMarksClearsAndToggles()
{
    Clients clients;
    clients.loadThree();
    // MoveTo() counts from 0 and RecNo() from 1, so the cursor is expected at record 2 after the
    // dialog has read the rows.
    clients.cds.MoveTo(1);
    ListPickerDialog dialog(nullptr, &clients.cds, QStringLiteral("CDCLIENTE"), QStringLiteral("Cliente"),
                            {QStringLiteral("O'B")});
    // Shows the dialog without blocking, so the test can go on to drive it.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Cliente"));
    QCOMPARE(clients.cds.RecNo(), 2); // building the rows does not move the cursor

    auto* view = dialog.findChild<QTableView*>(QStringLiteral("rows"));
    QVERIFY(view);
    QCOMPARE(view->model()->rowCount(), 3);
    QCOMPARE(view->model()->columnCount(), 2); // the hidden field is not shown
    QCOMPARE(view->model()->index(1, 1).data().toString(), QStringLiteral("Padaria O'Brien"));
    QCOMPARE(dialog.markedKeys(), QStringList{QStringLiteral("O'B")});

    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("markAll")), Qt::LeftButton);
    // Keys come back in row order, including the one that was marked beforehand.
    QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0002", "O'B"}));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("clearAll")), Qt::LeftButton);
    QCOMPARE(dialog.markedKeys(), QStringList{});

    view->setFocus();
    // Space acts on the current row, so one has to be chosen first: row 1 is client 0002.
    view->setCurrentIndex(view->model()->index(1, 1));
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(dialog.markedKeys(), QStringList{"0002"});
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(dialog.markedKeys(), QStringList{});
    // Marks 0002, moves up to row 0 and marks 0001. The result still lists 0001 first, by row and
    // not by time of marking.
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0002"}));

    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // The marks outlive the closing of the dialog, as a caller reads them after it has been
    // accepted.
    QCOMPARE(Wire::formatListText(dialog.markedKeys()), QStringLiteral("'0001','0002'"));
}

// A picker without columns would be useless, so when no field is visible the dialog falls back to
// showing all three.
void TestPesqLista::realDialogOverHiddenFieldsShowsThemAll()
{
    Clients clients;
    for (TField* field : clients.cds.Fields())
        field->Visible = false;
    clients.loadThree();
    ListPickerDialog dialog(nullptr, &clients.cds, QStringLiteral("CDCLIENTE"), QStringLiteral("Cliente"),
                            {QStringLiteral("0002")});
    auto* view = dialog.findChild<QTableView*>(QStringLiteral("rows"));
    QCOMPARE(view->model()->columnCount(), 3);
    QCOMPARE(dialog.markedKeys(), QStringList{QStringLiteral("0002")});
    dialog.setAllMarked(true);
    QCOMPARE(dialog.markedKeys().size(), 3);
}

void TestPesqLista::searchBoxNarrowsTheRows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown"); // codes of the rows left
    QTest::newRow("a name, another case") << "padaria" << QStringList{"0002"};
    // The row holds "Zé", so the comparison has to drop accents as well as case.
    QTest::newRow("accents ignored") << "bar do ze" << QStringList{"O'B"};
    QTest::newRow("a code") << "0001" << QStringList{"0001"};
    // Leading zeros may be left out: "2" finds 0002.
    QTest::newRow("a code without its zeros") << "2" << QStringList{"0002"};
    // Matches inside words: "Mercado" and "Padaria" both contain "ad", while "Bar do Zé" has a
    // blank in between.
    QTest::newRow("part of a name") << "ad" << QStringList{"0001", "0002"};
    QTest::newRow("nothing matches") << "xyz" << QStringList{};
    // Blanks alone count as no search, so the three rows stay.
    QTest::newRow("blanks only") << "   " << QStringList{"0001", "0002", "O'B"};
}

void TestPesqLista::searchBoxNarrowsTheRows()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    Clients clients;
    clients.loadThree();
    ListPickerDialog dialog(nullptr, &clients.cds, QStringLiteral("CDCLIENTE"), QStringLiteral("Cliente"), {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("search"));
    QVERIFY(search);
    QTRY_VERIFY(search->hasFocus()); // the user types at once
    QTest::keyClicks(search, typed);
    auto* view = dialog.findChild<QTableView*>(QStringLiteral("rows"));
    QStringList left;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        // Filtering hides rows in the view and leaves the model whole, so the model's row count
        // alone would not show it.
        if (!view->isRowHidden(row))
            left.append(view->model()->index(row, 0).data().toString());
    }
    QCOMPARE(left, shown);
    QCOMPARE(dialog.shownRowCount(), int(shown.size()));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("counts"))->text(),
             shown.size() == 3 ? QStringLiteral("3 na lista; 0 marcados") : QStringLiteral("%1 de 3 na lista; 0 marcados").arg(shown.size()));
}

// The mark and clear commands touch just the rows that the search leaves visible. Marks on hidden
// rows are kept and still belong to the result.
void TestPesqLista::markingActsOnTheRowsShown()
{
    Clients clients;
    clients.loadThree();
    ListPickerDialog dialog(nullptr, &clients.cds, QStringLiteral("CDCLIENTE"), QStringLiteral("Cliente"), {QStringLiteral("O'B")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("search"));
    QTRY_VERIFY(search->hasFocus());
    QTest::keyClicks(search, QStringLiteral("a"));   // all three hold an "a"
    // Typed after the "a" already in the box, which narrows an existing search instead of starting
    // a new one.
    QTest::keyClicks(search, QStringLiteral("ri"));  // "ari": Padaria alone
    QCOMPARE(dialog.shownRowCount(), 1);
    // Down leads from the search box into the list, on the row shown; Space ticks it.
    QTest::keyClick(search, Qt::Key_Down);
    auto* view = dialog.findChild<QTableView*>(QStringLiteral("rows"));
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Space);
    // O'B was marked from the start and is hidden by the search, yet it is still reported.
    QCOMPARE(dialog.markedKeys(), (QStringList{"0002", "O'B"}));
    // "Desmarcar todos" (Alt+D) clears only what is shown: the hidden mark stays.
    QTest::keyClick(view, Qt::Key_D, Qt::AltModifier);
    QTRY_COMPARE(dialog.markedKeys(), QStringList{"O'B"});
    // Removing the search text must bring back the hidden rows.
    search->clear();
    QCOMPARE(dialog.shownRowCount(), 3);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("mercado"));
    QTest::keyClick(search, Qt::Key_M, Qt::AltModifier); // "Marcar todos"
    // Only the Mercado row is shown, so "mark all" adds 0001 alone and the hidden O'B mark stays.
    QTRY_COMPARE(dialog.markedKeys(), (QStringList{"0001", "O'B"}));
    // One row is shown but two are marked, so the second number includes marks on hidden rows.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("counts"))->text(), QStringLiteral("1 de 3 na lista; 2 marcados"));
    // Enter in the search box confirms, as in every dialog.
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// As the consumer picker shows them: a mark, the client's name, the code, the consumer's name.
void TestPesqLista::columnsHoldTheirTextsOnOneLine()
{
    TClientDataSet consumers;
    for (const char* name : {"IDMARCADO", "NMRAZSOCCLIE", "CDCONSUMIDOR", "NMCONSUMIDOR"})
        new TField(&consumers, QLatin1String(name), TFieldType::String, 50);
    consumers.SetData(packetFor(&consumers, {{"N", "Restaurante Conceição Ltda", "0001", "Lucas Araújo Leão"},
                                             {"N", "Padaria Boa Vista Ltda", "0002", "Cláudia Melo"}}));
    ListPickerDialog dialog(nullptr, &consumers, QStringLiteral("CDCONSUMIDOR"), QStringLiteral("Consumidor"), {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QTableView*>(QStringLiteral("rows"));
    // Measured with the view's own font, so the check holds whatever font the platform uses.
    const QFontMetrics metrics(view->font());
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            const QString text = view->model()->index(row, c).data().toString();
            // Strictly wider than the text, because a column exactly as wide leaves no room for a
            // cell's margins.
            QVERIFY2(view->columnWidth(c) > metrics.horizontalAdvance(text),
                     qPrintable(QStringLiteral("\"%1\" in %2 px").arg(text).arg(view->columnWidth(c))));
        }
    }
    // The texts differ in length, so equal heights mean that neither row grew to wrap its text.
    QCOMPARE(view->rowHeight(0), view->rowHeight(1));
}

// The consumer packet's IDMARCADO is the tick each row starts with, not a column of "N" beside
// a tick that Space changes.
void TestPesqLista::markFieldIsTheTickNotAColumn()
{
    TClientDataSet consumers;
    for (const char* name : {"IDMARCADO", "NMRAZSOCCLIE", "CDCONSUMIDOR", "NMCONSUMIDOR"})
        new TField(&consumers, QLatin1String(name), TFieldType::String, 50);
    // The second row carries "S" and no keys are passed to the dialog, so a mark found at the
    // start can only come from the packet.
    consumers.SetData(packetFor(&consumers, {{"N", "Restaurante Conceição Ltda", "0001", "Lucas Araújo Leão"},
                                             {"S", "Padaria Boa Vista Ltda", "0002", "Cláudia Melo"}}));
    ListPickerDialog dialog(nullptr, &consumers, QStringLiteral("CDCONSUMIDOR"), QStringLiteral("Consumidor"), {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QTableView*>(QStringLiteral("rows"));
    QAbstractItemModel* model = view->model();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles.append(model->headerData(c, Qt::Horizontal).toString());
    // IDMARCADO is missing from the titles, and the remaining fields keep their order.
    QCOMPARE(titles, (QStringList{"NMRAZSOCCLIE", "CDCONSUMIDOR", "NMCONSUMIDOR"}));
    // With the mark field left out, column 0 is the client's name.
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Restaurante Conceição Ltda"));
    QCOMPARE(dialog.markedKeys(), QStringList{"0002"});
    view->setFocus();
    view->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(view, Qt::Key_Space);
    // Space adds the first row's mark to the one that came with the data.
    QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0002"}));
    // The tick is drawn as the check state of the first shown column, so it shares the cell with
    // the client's name.
    QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

// The dialogs are widgets, so the generated main() has to create a QApplication. The moc output
// for the test class is compiled in right after it.
QTEST_MAIN(TestPesqLista)
#include "tst_pesqlista.moc"
