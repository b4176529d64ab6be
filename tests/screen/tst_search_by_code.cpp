// The find dialog over every column, driven with the keyboard against a real application server:
// a code typed as the grid shows it finds that code, not every row that holds its value in
// another column (store 01 for order 0000000001); shorter digits still find codes by value.

#include "BranchPanel.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "CloseScreen.h"
#include "grid/DBGrid.h"
#include "DeliveryHarness.h"
#include "ScriptedInteraction.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <QtTest>

extern "C" void IniProc();

class SearchByCodeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void codeTypedAsShownFindsThatCode_data();
    void codeTypedAsShownFindsThatCode();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    /// Opens the real find dialog with Ctrl+F, types the text over every column and presses each
    /// key in turn (Enter finds, then goes on; F3 goes on); the row and the status after each.
    QList<QPair<int, QString>> searchAllColumns(const QString& typed, const QList<Qt::Key>& keys);
    /// The first row, from the top, that shows a code of this value in a column of digits.
    int firstRowOfValue(qulonglong value) const;

    std::unique_ptr<DeliveryHarness> m_harness;
};

void SearchByCodeTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    IniProc();
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
    loadBranch(QStringLiteral("1"));
    QVERIFY(screen()->cdsDelivery->RecordCount() > 10);
}

void SearchByCodeTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

QList<QPair<int, QString>> SearchByCodeTest::searchAllColumns(const QString& typed, const QList<Qt::Key>& keys)
{
    QList<QPair<int, QString>> seen;
    bool shown = false;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("SearchDialog"))
            return;
        shown = true;
        dialog->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("column"))->currentText(), QStringLiteral("Todas as colunas"));
        auto* text = dialog->findChild<QLineEdit*>(QStringLiteral("text"));
        QTRY_VERIFY(text->hasFocus());
        QTest::keyClicks(text, typed);
        for (const Qt::Key key : keys) {
            QTest::keyClick(QApplication::focusWidget(), key);
            seen.append({screen()->cdsDelivery->CurrentRow(), dialog->findChild<QLabel*>(QStringLiteral("status"))->text()});
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    TInteraction::install(nullptr); // the real dialogs
    screen()->dbgPadrao->setFocus();
    QTest::keyClick(screen()->dbgPadrao, Qt::Key_F, Qt::ControlModifier);
    TInteraction::install(&m_harness->person());
    if (!shown)
        return {{-1, QStringLiteral("the find dialog did not open")}};
    return seen;
}

int SearchByCodeTest::firstRowOfValue(qulonglong value) const
{
    TDBGrid* grid = screen()->dbgPadrao;
    const int columns = grid->model()->columnCount();
    for (int row = 0; row < screen()->cdsDelivery->RecordCount(); ++row) {
        for (int column = 0; column < columns; ++column) {
            bool digits = false;
            const qulonglong shown = grid->CellText(row, column).trimmed().toULongLong(&digits);
            if (digits && shown == value)
                return row;
        }
    }
    return -1;
}

void SearchByCodeTest::codeTypedAsShownFindsThatCode_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asShown");
    QTest::addColumn<bool>("valueFirstElsewhere"); // by value, another row would come first
    // Stores are 01 to 03 and the branch's first orders are 0000000001 to 0000000003, listed last.
    QTest::newRow("first order's number as shown") << "0000000001" << true << true;
    QTest::newRow("third order's number as shown") << "0000000003" << true << true;
    QTest::newRow("a store as shown") << "02" << true << false;
    QTest::newRow("digits without their zeros") << "1" << false << false;
    QTest::newRow("zeros that no cell shows") << "0003" << false << false;
}

void SearchByCodeTest::codeTypedAsShownFindsThatCode()
{
    QFETCH(QString, typed);
    QFETCH(bool, asShown);
    QFETCH(bool, valueFirstElsewhere);
    TDBGrid* grid = screen()->dbgPadrao;
    const int columns = grid->model()->columnCount();
    QList<int> showing; // the rows that show the text exactly as typed
    for (int row = 0; row < screen()->cdsDelivery->RecordCount(); ++row) {
        for (int column = 0; column < columns; ++column) {
            if (grid->CellText(row, column) == typed) {
                showing.append(row);
                break;
            }
        }
    }
    QCOMPARE(showing.isEmpty(), !asShown);
    const int byValue = firstRowOfValue(typed.toULongLong());
    QVERIFY(byValue >= 0);
    screen()->cdsDelivery->First();

    const QList<QPair<int, QString>> seen = searchAllColumns(typed, {Qt::Key_Return, Qt::Key_F3});
    QCOMPARE(seen.size(), 2);
    const QString roundAgain = QStringLiteral("Fim da lista: a procura recomeçou do início.");
    if (asShown) {
        QCOMPARE(showing.first() != byValue, valueFirstElsewhere);
        QCOMPARE(seen[0], qMakePair(showing.first(), QString()));
        // On to the next row that shows it; a code shown once is found again after going round.
        if (showing.size() > 1)
            QCOMPARE(seen[1], qMakePair(showing[1], QString()));
        else
            QCOMPARE(seen[1], qMakePair(showing.first(), roundAgain));
    } else {
        QCOMPARE(seen[0], qMakePair(byValue, QString()));
        QVERIFY(seen[1].first > byValue);
    }
}

QTEST_MAIN(SearchByCodeTest)
#include "tst_search_by_code.moc"
