// The columns a user chooses on the screen's grids: hidden and shown from a title's menu,
// moved by dragging a title or from the menu, kept with the layout for the next opening, put
// back by "Restaurar layout padrão"; the copy, the export and the find dialog go by them.

#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "CloseScreen.h"
#include "grid/DBGrid.h"
#include "BranchPanel.h"
#include "DeliveryHarness.h"
#include "Field.h"
#include "Formats.h"
#include "controls/MaskEdit.h"
#include "controls/Newmenus.h"
#include "runtime/Interaction.h"
#include "ScriptedInteraction.h"
#include "Settings.h"

#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest>

// Drives the delivery screen's grids with mouse and key events and reads the outcome back from the
// grid, the stored settings, the clipboard, an exported file and the find dialog. Before each test
// a fresh harness is started, the screen is opened through IniProc and branch 1 is loaded;
// afterwards the screen is closed before the harness goes. Columns are looked up by field name,
// because their positions change as the tests move them. Reopening replaces the screen object, so
// a grid pointer taken earlier must be fetched again from the screen.
extern "C" void IniProc();

class ColumnChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void titleMenuHidesAndDragMovesAndBothComeBack();
    void columnMenuWorksFromTheKeyboard();
    void menuMovesPastAHiddenNeighbour_data();
    void menuMovesPastAHiddenNeighbour();
    void lastColumnShownCannotBeHidden();
    void copyExportAndSearchGoByTheColumnsShown();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    // Closes the screen by its own button and opens another within the same harness, so the layout
    // kept at closing is what the next opening reads. It loads no branch itself.
    void reopen();
    /// Opens the title menu of a column with a right click on its title.
    QMenu* rightClickTitle(TDBGrid* grid, const QString& field);
    /// Drags a column's title with the mouse onto another column's title.
    void dragTitle(TDBGrid* grid, const QString& field, const QString& ontoField);
    static QStringList fieldsOf(const QList<TColumn*>& columns);

    std::unique_ptr<DeliveryHarness> m_harness;
    // Belongs to the test object, not to a single test, so the directory and what is exported into
    // it last until the whole run ends.
    QTemporaryDir m_files;
};

// A check that fails here makes Qt Test skip the test function, so the tests can count on an open
// screen in an active window, which the later hasFocus waits need.
void ColumnChoiceTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    IniProc();
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
    loadBranchInActiveWindow(QStringLiteral("1"));
}

void ColumnChoiceTest::cleanup()
{
    // A failed check returns from its test at once and may leave a column menu up; it is closed
    // first so that it does not hold the mouse and keyboard while the screen closes.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

void ColumnChoiceTest::reopen()
{
    // The QPointer turns null when the screen is destroyed. The wait below runs the event loop
    // until then, so the old screen is gone before IniProc opens the next one.
    QPointer<TfrmConsDelivery> closing = frmConsDelivery;
    QTest::mouseClick(closing->sbtFechar, Qt::LeftButton);
    QTRY_VERIFY(closing.isNull());
    IniProc();
    QVERIFY(boDeliveryCriado);
}

// Returns null when the popup that came up is not the column menu, so callers check the result
// before using it.
QMenu* ColumnChoiceTest::rightClickTitle(TDBGrid* grid, const QString& field)
{
    QHeaderView* header = grid->horizontalHeader();
    const int section = grid->ColumnByField(field)->Index();
    // The middle of the title in viewport coordinates, which allow for horizontal scrolling: a
    // title starting at 120 and 80 wide is clicked at 160.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    // A right click comes as a press and then the context-menu event, as the platform sends them.
    QTest::mouseClick(header->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
    // sendEvent returns after the event is handled, so the popup can be read on the next line.
    // That relies on the grid showing the menu without waiting for it to close.
    QApplication::sendEvent(header->viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->objectName() == QLatin1String("columnMenu") ? menu : nullptr;
}

void ColumnChoiceTest::dragTitle(TDBGrid* grid, const QString& field, const QString& ontoField)
{
    QHeaderView* header = grid->horizontalHeader();
    QWidget* titles = header->viewport();
    const int from = grid->ColumnByField(field)->Index();
    const int to = grid->ColumnByField(ontoField)->Index();
    const QPoint start(header->sectionViewportPosition(from) + header->sectionSize(from) / 2, header->height() / 2);
    // Four pixels inside the target's left edge, in the left half of any title wider than eight,
    // so a column dragged leftwards lands in front of the target and not behind it.
    const QPoint end(header->sectionViewportPosition(to) + 4, header->height() / 2);
    QTest::mousePress(titles, Qt::LeftButton, {}, start);
    // Several small moves let the header pass its drag distance and follow the pointer.
    // Multiplying before dividing makes the last step land on the end point: from x 500 to 4, step
    // 1 gives 450 and step 10 gives 4.
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = start + (end - start) * step / 10;
        // A move event names no button of its own; the left button goes in as the one held down,
        // without which the header would not take the moves as a drag.
        QMouseEvent move(QEvent::MouseMove, at, titles->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(titles, &move);
    }
    QTest::mouseRelease(titles, Qt::LeftButton, {}, end);
}

// Keeps the order of the list it is given, so comparing the result checks both which columns are
// there and where they stand.
QStringList ColumnChoiceTest::fieldsOf(const QList<TColumn*>& columns)
{
    QStringList names;
    for (const TColumn* column : columns)
        names.append(column->FieldName());
    return names;
}

void ColumnChoiceTest::titleMenuHidesAndDragMovesAndBothComeBack()
{
    TDBGrid* grid = screen()->dbgPadrao;
    const QStringList designed{"IDSITUVENDPV", "NRSEQVENDAPV", "DTVENDAPV", "CDLOJA", "NMRAZSOCCLIE", "NMCONSUMIDOR", "NMOPERADOR", "VRTOTVENDPV"};
    QCOMPARE(fieldsOf(grid->ShownColumns()), designed);
    QMenu* menu = rightClickTitle(grid, "CDLOJA");
    QVERIFY(menu);
    QAction* store = menu->findChild<QAction*>(QStringLiteral("show_CDLOJA"));
    QVERIFY(store && store->isChecked());
    QCOMPARE(store->text(), QStringLiteral("Loja"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(store).center());
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(!grid->ColumnShown(grid->ColumnByField("CDLOJA")));

    dragTitle(grid, "NMRAZSOCCLIE", "IDSITUVENDPV");
    // The eight designed columns less the hidden store make seven, with the client taken from
    // fifth place to first.
    const QStringList chosen{"NMRAZSOCCLIE", "IDSITUVENDPV", "NRSEQVENDAPV", "DTVENDAPV", "NMCONSUMIDOR", "NMOPERADOR", "VRTOTVENDPV"};
    QCOMPARE(fieldsOf(grid->ShownColumns()), chosen);
    // The cells still paint through the screen's handler by field: the client's name is there.
    QCOMPARE(grid->CellText(0, grid->ColumnByField("NMRAZSOCCLIE")->Index()), screen()->cdsDeliveryNMRAZSOCCLIE->AsString());

    reopen();
    grid = screen()->dbgPadrao;
    QCOMPARE(fieldsOf(grid->ShownColumns()), chosen);
    QCOMPARE(TSettings::hiddenColumns("frmConsDelivery", "dbgPadrao"), QStringList{"CDLOJA"});
    // The other grids were left alone, and nothing is kept for them.
    QVERIFY(TSettings::columnOrder("frmConsDelivery", "dbgItens").isEmpty());

    // Restoring must empty both stored lists as well as the grid's own state. The reopening that
    // follows shows that closing the screen did not bring the old choice back.
    screen()->mnuLayoutPadrao->trigger();
    QCOMPARE(fieldsOf(grid->ShownColumns()), designed);
    QVERIFY(TSettings::hiddenColumns("frmConsDelivery", "dbgPadrao").isEmpty());
    QVERIFY(TSettings::columnOrder("frmConsDelivery", "dbgPadrao").isEmpty());
    reopen();
    QCOMPARE(fieldsOf(screen()->dbgPadrao->ShownColumns()), designed);
    QCOMPARE(m_harness->person().errors, QStringList());
}

void ColumnChoiceTest::columnMenuWorksFromTheKeyboard()
{
    TDBGrid* grid = screen()->dbgPadrao;
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right); // the order number's column
    QCOMPARE(grid->currentIndex().column(), 1);
    QTest::keyClick(grid, Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu && menu->objectName() == QLatin1String("columnMenu"));
    QTest::keyClick(menu, Qt::Key_D); // "Mover para a &direita"
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // The move swaps the order number at position 1 with the date at position 2; the status at
    // position 0 stays.
    QCOMPARE(grid->ColumnOrder().mid(0, 3), (QStringList{"IDSITUVENDPV", "DTVENDAPV", "NRSEQVENDAPV"}));
    // Shift+F10 opens it as well; "Restaurar colunas" puts the design back.
    QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QTest::keyClick(menu, Qt::Key_R);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(grid->ColumnOrder().mid(0, 3), (QStringList{"IDSITUVENDPV", "NRSEQVENDAPV", "DTVENDAPV"}));
    QVERIFY(grid->hasFocus()); // the menu gives the focus back to the grid
}

void ColumnChoiceTest::menuMovesPastAHiddenNeighbour_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("key");
    // The key is the letter that picks the move in the open menu. It travels as an int to match
    // the data column and is cast back to Qt::Key when sent.
    QTest::newRow("client to the left, the store hidden") << "NMRAZSOCCLIE" << int(Qt::Key_E);
    QTest::newRow("date to the right, the store hidden") << "DTVENDAPV" << int(Qt::Key_D);
}

// With "Loja" hidden between the date and the client, either move swaps the two the user sees.
void ColumnChoiceTest::menuMovesPastAHiddenNeighbour()
{
    QFETCH(QString, current);
    QFETCH(int, key);
    TDBGrid* grid = screen()->dbgPadrao;
    grid->ShowColumn(grid->ColumnByField("CDLOJA"), false);
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Home);
    // Walks to the wanted column as a user would. The check inside ends the test if Right no
    // longer moves the current cell, where the loop would otherwise run forever.
    while (grid->currentIndex().column() != grid->ColumnByField(current)->Index()) {
        const int before = grid->currentIndex().column();
        QTest::keyClick(grid, Qt::Key_Right);
        QVERIFY(grid->currentIndex().column() != before);
    }
    QTest::keyClick(grid, Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu && menu->objectName() == QLatin1String("columnMenu"));
    QTest::keyClick(menu, Qt::Key(key));
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // Both rows expect the same order: date, hidden store, client becomes client before date from
    // either side. A move that only changed places with the hidden store would leave this list as
    // it was.
    QCOMPARE(fieldsOf(grid->ShownColumns()),
             (QStringList{"IDSITUVENDPV", "NRSEQVENDAPV", "NMRAZSOCCLIE", "DTVENDAPV", "NMCONSUMIDOR", "NMOPERADOR", "VRTOTVENDPV"}));

    // Nothing shown beyond the last column: moving it further is not offered.
    grid->ShowColumn(grid->ColumnByField("NMOPERADOR"), false);
    grid->ShowColumn(grid->ColumnByField("VRTOTVENDPV"), false);
    // The menu is built without being shown, and the scoped pointer deletes it. The two columns
    // are hidden beforehand, which leaves the consumer as the last one shown.
    QScopedPointer<QMenu> lastMenu(grid->CreateColumnMenu(grid->ColumnByField("NMCONSUMIDOR")));
    QVERIFY(!lastMenu->findChild<QAction*>(QStringLiteral("moveRight"))->isEnabled());
    QVERIFY(lastMenu->findChild<QAction*>(QStringLiteral("moveLeft"))->isEnabled());
}

void ColumnChoiceTest::lastColumnShownCannotBeHidden()
{
    TDBGrid* grid = screen()->dbgItens;
    const QList<TColumn*> columns = grid->Columns();
    // Asks the grid to hide each column in turn; it has to refuse the last one, so exactly one is
    // left whichever it is.
    for (TColumn* column : columns)
        grid->ShowColumn(column, false);
    QCOMPARE(grid->ShownColumns().size(), 1);
    QScopedPointer<QMenu> menu(grid->CreateColumnMenu(grid->ShownColumns().first()));
    const QString last = grid->ShownColumns().first()->FieldName();
    QAction* item = menu->findChild<QAction*>(QStringLiteral("show_") + last);
    // The remaining column's item stays ticked but disabled, so the menu cannot ask for what the
    // grid would refuse.
    QVERIFY(item && item->isChecked() && !item->isEnabled());
    menu->findChild<QAction*>(QStringLiteral("restoreColumns"))->trigger();
    QCOMPARE(grid->ShownColumns().size(), columns.size());
}

void ColumnChoiceTest::copyExportAndSearchGoByTheColumnsShown()
{
    TDBGrid* grid = screen()->dbgPadrao;
    grid->ShowColumn(grid->ColumnByField("DTVENDAPV"), false);
    grid->MoveColumn(grid->ColumnByField("NMOPERADOR"), 0);
    // Eight columns less the date make seven, with the operator brought from near the end to the
    // front. The copy, the export and the find dialog are all held against this one list.
    const QStringList titles{"Operador", "Sit.", "Nr. Pedido", "Loja", "Cliente", "Consumidor", "Valor"};

    QTest::mouseClick(screen()->sbtCopiar, Qt::LeftButton);
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\t'));
    // Seven pieces, the first and last being values of the current order, show that neither a
    // title line nor a trailing line break was copied.
    QCOMPARE(copied.size(), titles.size());
    QCOMPARE(copied.first(), screen()->cdsDeliveryNMOPERADOR->DisplayText());
    QCOMPARE(copied.last(), UserLocale().toString(screen()->cdsDeliveryVRTOTVENDPV->AsFloat(), 'f', 2)); // money, as shown

    const QString path = m_files.filePath(QStringLiteral("colunas.csv"));
    m_harness->person().onPickSaveFile = [&](const QString&) { return std::optional<QString>(path); };
    QTest::mouseClick(screen()->sbtExportar, Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first three bytes, the length of a UTF-8 byte order mark, are dropped before decoding,
    // and trimming takes off the line end; otherwise the first and last titles would not match.
    const QString head = QString::fromUtf8(file.readLine().mid(3)).trimmed();
    QCOMPARE(head, titles.join(QLatin1Char(';')));

    QStringList offered;
    // Set before the click, because the modal dialog holds the click until it closes; the timer
    // fires inside the dialog's own event loop. Without a dialog the list stays empty and the
    // final comparison fails.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* column = dialog->findChild<QComboBox*>(QStringLiteral("column"));
        for (int k = 0; k < column->count(); ++k)
            offered.append(column->itemText(k));
        // Closing the dialog lets the click on the find button return, so the scripted person can
        // be put back in place.
        dialog->accept();
    });
    TInteraction::install(nullptr); // the real find dialog
    QTest::mouseClick(screen()->sbtProcurar, Qt::LeftButton);
    TInteraction::install(&m_harness->person());
    // Eight entries are expected: the choice of all columns, then the seven shown titles in grid
    // order, without the hidden date.
    QCOMPARE(offered, QStringList{QStringLiteral("Todas as colunas")} + titles);
}

QTEST_MAIN(ColumnChoiceTest)
#include "tst_column_choice.moc"
