// The order list watched: reloaded every N minutes the user chose, as it was last loaded, with
// the current order, the sort and the focus left where the user had them, never while they are
// busy, and the orders that arrived marked until the next load. Against a real server whose
// database gets a new order meanwhile.

#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "CloseScreen.h"
#include "grid/DBGrid.h"
#include "BranchPanel.h"
#include "DeliveryHarness.h"
#include "grid/DBSummary.h"
#include "Field.h"
#include "Formats.h"
#include "controls/MaskEdit.h"
#include "RecordingCanvas.h"
#include "ScriptedInteraction.h"
#include "Settings.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

extern "C" void IniProc();

class WatchOrdersTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void offByDefaultAndTheChoiceIsKeptForTheUser();
    void timerReloadKeepsOrderSortAndFocusAndMarksNewOrders();
    void timerWaitsWhileTheUserIsBusy();
    void failedTimerReloadSaysSoWithoutABox();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    /// A new order of branch 0001, newer than every other, written into the server's database.
    void addNewestOrder(const QString& number);

    std::unique_ptr<DeliveryHarness> m_harness;
};

void WatchOrdersTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    IniProc();
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
}

void WatchOrdersTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

void WatchOrdersTest::addNewestOrder(const QString& number)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
        db.setDatabaseName(m_harness->serverDatabase());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        q.prepare("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, DTVENDAPV) VALUES ('0001', ?, 'P', '2099-01-01 08:00:00')");
        q.addBindValue(number);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // Two of a product at 10,50 plus 1,25 from the client: the order is worth 23,50.
        q.prepare("INSERT INTO ITPREVENDA (CDFILIAL, NRSEQVENDAPV, NRSEQITPREV, CDPRODUTO, QTPRODVENDPV, VRUNITVENDPV, VRUNITCLIEPV) "
                  "SELECT '0001', ?, '001', MIN(CDPRODUTO), 2, 10.5, 1.25 FROM PRODUTO");
        q.addBindValue(number);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
}

void WatchOrdersTest::offByDefaultAndTheChoiceIsKeptForTheUser()
{
    QVERIFY(!screen()->tmrAtualiza->isActive());
    QCOMPARE(screen()->RefreshMinutes(), 0);
    QVERIFY(screen()->mnuAtualizaCada->findChild<QAction*>(QStringLiteral("mnuAtualiza0"))->isChecked());
    // Operação, Atualizar a cada, 5 minutos: with the keyboard.
    loadBranchInActiveWindow(QStringLiteral("1"));
    screen()->dbgPadrao->setFocus();
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    QTest::keyClick(screen()->dbgPadrao, Qt::Key_O, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Z);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(screen()->mnuAtualizaCada));
    QTest::keyClick(screen()->mnuAtualizaCada, Qt::Key_5);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(screen()->RefreshMinutes(), 5);
    QVERIFY(screen()->tmrAtualiza->isActive());
    QCOMPARE(screen()->tmrAtualiza->interval(), 5 * 60 * 1000);
    // Switched on over a list, it says at once how old the list is.
    QVERIFY(screen()->lblAtualizado->isVisible());
    QVERIFY(screen()->lblAtualizado->text().startsWith(QStringLiteral("Atualizado às ")));
    QCOMPARE(TSettings::refreshMinutes(QStringLiteral("frmConsDelivery")), 5);

    QVERIFY(closeOpenScreen());
    IniProc();
    QCOMPARE(screen()->RefreshMinutes(), 5);
    QVERIFY(screen()->tmrAtualiza->isActive());
    QVERIFY(screen()->mnuAtualizaCada->findChild<QAction*>(QStringLiteral("mnuAtualiza5"))->isChecked());
    screen()->SetRefreshMinutes(0);
    QVERIFY(!screen()->tmrAtualiza->isActive());
    QVERIFY(!TSettings::value(QStringLiteral("options/frmConsDelivery/refresh-minutes")).isValid());
}

void WatchOrdersTest::timerReloadKeepsOrderSortAndFocusAndMarksNewOrders()
{
    loadBranchInActiveWindow(QStringLiteral("1"));
    // A filter confirmed first: the timer reloads that list, not the whole one.
    m_harness->person().onModal = [](QWidget* dialog) {
        auto* filter = static_cast<TfrmFiltConsDelivery*>(dialog);
        filter->chbCancelado->setChecked(false);
        filter->sbtConfirma->click();
    };
    screen()->sbtFiltro->click();
    m_harness->person().onModal = nullptr;
    m_harness->mainWindow()->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_harness->mainWindow());

    TDBGrid* grid = screen()->dbgPadrao;
    QHeaderView* header = grid->horizontalHeader();
    const int client = grid->ColumnByField(QStringLiteral("NMRAZSOCCLIE"))->Index();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(client) + 10, header->height() / 2));
    QCOMPARE(screen()->cdsDelivery->SortField(), screen()->cdsDeliveryNMRAZSOCCLIE);
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    for (int k = 0; k < 5; ++k)
        QTest::keyClick(grid, Qt::Key_Down);
    const QString current = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    const int rowsBefore = screen()->cdsDelivery->RecordCount();
    double valueBefore = 0;
    screen()->cdsDelivery->ForEachRecord([&] { valueBefore += screen()->cdsDeliveryVRTOTVENDPV->AsFloat(); });

    screen()->SetRefreshMinutes(1);
    screen()->tmrAtualiza->setInterval(100); // a minute is long for a test
    addNewestOrder(QStringLiteral("9999999999"));
    m_harness->takeCalls();
    // Stops the timer as soon as it has reloaded once (this runs after the screen's own reload).
    QTimer* timer = screen()->tmrAtualiza;
    connect(timer, &QTimer::timeout, this, [&] {
        if (!m_harness->calls.isEmpty())
            timer->stop();
    });
    // The keys just pressed hold the first reloads back for a moment.
    QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 10000);
    QCOMPARE(m_harness->calls.size(), 1);
    QCOMPARE(m_harness->calls.first(), (RecordedCall{"getDelivery", {"0001", "PF", "", "T", "", "T", "", "", "S"}}));
    QCOMPARE(screen()->cdsDelivery->RecordCount(), rowsBefore + 1);
    QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), current);
    // The count line adds the new order's value.
    const QString total = UserLocale().toString(valueBefore + 23.5, 'f', 2);
    QVERIFY2(screen()->dbsPadrao->text().endsWith(QStringLiteral(" — Valor: R$ ") + total), qPrintable(screen()->dbsPadrao->text()));
    QCOMPARE(grid->currentIndex().row(), screen()->cdsDelivery->CurrentRow());
    QCOMPARE(screen()->cdsDelivery->SortField(), screen()->cdsDeliveryNMRAZSOCCLIE);
    QVERIFY(grid->hasFocus());
    QVERIFY(screen()->IsNewOrder(QStringLiteral("9999999999")));
    QVERIFY(!screen()->IsNewOrder(current));
    // The new order's cells are drawn in bold, the others as before.
    int newRow = -1;
    for (int row = 0; row < screen()->cdsDelivery->RecordCount() && newRow < 0; ++row) {
        TDataSet::RecordView view(screen()->cdsDelivery, row);
        if (screen()->cdsDeliveryNRSEQVENDAPV->AsString() == QLatin1String("9999999999"))
            newRow = row;
    }
    QVERIFY(newRow >= 0);
    Recorder recorder;
    recorder.install(grid);
    grid->scrollTo(grid->model()->index(newRow, 1));
    recorder.paint(grid);
    const Cell* newCell = recorder.cell(grid, newRow, 1);
    const Cell* currentCell = recorder.cell(grid, screen()->cdsDelivery->CurrentRow(), 1);
    QVERIFY(newCell && newCell->textOp());
    QVERIFY(newCell->textOp()->qfont.bold());
    if (currentCell && currentCell->textOp())
        QVERIFY(!currentCell->textOp()->qfont.bold());
    grid->CanvasFactory = nullptr;
    QVERIFY(screen()->lblAtualizado->text().startsWith(QStringLiteral("Atualizado às ")));
    QCOMPARE(screen()->ActiveFilter(), QStringLiteral("Filtro: Pendente, Concluído"));
    // The mark lasts until the next load: here the refresh command's.
    QTest::keyClick(grid, Qt::Key_F5);
    QVERIFY(!screen()->IsNewOrder(QStringLiteral("9999999999")));
    QCOMPARE(m_harness->person().errors, QStringList());
}

void WatchOrdersTest::timerWaitsWhileTheUserIsBusy()
{
    loadBranchInActiveWindow(QStringLiteral("1"));
    screen()->SetRefreshMinutes(1);
    TDBGrid* grid = screen()->dbgPadrao;
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    m_harness->takeCalls();
    // A key pressed a moment ago: the user is at work.
    QTest::keyClick(grid, Qt::Key_Down);
    QVERIFY(!screen()->RefreshOnTimer());
    // A dialog open over the screen.
    bool refreshed = true;
    m_harness->person().onModal = [&](QWidget*) {
        QTest::qWait(3100); // past the pause after the last key
        refreshed = screen()->RefreshOnTimer();
    };
    screen()->sbtFiltro->click();
    m_harness->person().onModal = nullptr;
    QVERIFY(!refreshed);
    m_harness->mainWindow()->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_harness->mainWindow());
    QCOMPARE(m_harness->calls.size(), 0);
    // Left alone, it reloads.
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::qWait(3100);
    QVERIFY(screen()->RefreshOnTimer());
    QCOMPARE(m_harness->calls.size(), 1);
}

void WatchOrdersTest::failedTimerReloadSaysSoWithoutABox()
{
    loadBranchInActiveWindow(QStringLiteral("1"));
    screen()->SetRefreshMinutes(1);
    const int rows = screen()->cdsDelivery->RecordCount();
    m_harness->stopServer();
    QVERIFY(!screen()->RefreshOnTimer());
    QCOMPARE(m_harness->person().errors, QStringList());
    QVERIFY(screen()->lblAtualizado->text().startsWith(QStringLiteral("Não foi possível atualizar às ")));
    QVERIFY(!screen()->lblAtualizado->toolTip().isEmpty());
    QCOMPARE(screen()->cdsDelivery->RecordCount(), rows);
    QVERIFY(m_harness->startServer());
    QVERIFY(screen()->RefreshOnTimer());
    QVERIFY(screen()->lblAtualizado->text().startsWith(QStringLiteral("Atualizado às ")));
}

QTEST_MAIN(WatchOrdersTest)
#include "tst_watch_orders.moc"
