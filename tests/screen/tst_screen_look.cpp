// What a user sees of the screen on a desktop: the name columns taking the room of a wide
// window, one scroll bar in the smallest, texts clear of their frames, the sort arrow's
// direction, the window menu's keys, the help icon. On the real display these are what a user
// sees; offscreen they are the same geometry.

#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "ClientDataSet.h"
#include "CloseScreen.h"
#include "DeliveryHarness.h"
#include "Formats.h"
#include "Settings.h"
#include "controls/ButtonFlat.h"
#include "controls/DBControls.h"
#include "controls/MaskEdit.h"
#include "grid/DBGrid.h"
#include "runtime/Context.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QtTest>

extern "C" void IniProc();

class ScreenLookTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nameColumnsTakeTheRoomOfAWideWindow();
    void smallestWindowScrollsOnlyInTheGrid();
    void textsStandClearOfTheirFrames();
    void filterDialogTextsStandClearOfTheirFrames();
    void sortArrowPointsUpForAscending_data();
    void sortArrowPointsUpForAscending();
    void windowMenuShowsTheScreensCloseKey();
    void helpButtonShowsAHelpSign();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    QMdiSubWindow* window() const { return screen()->MdiWindow(); }
    void loadBranch(const QString& typed);
    static int shownWidth(TDBGrid* grid);
    std::unique_ptr<DeliveryHarness> m_harness;
};

void ScreenLookTest::init()
{
    SetUserLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
    IniProc();
    QVERIFY(boDeliveryCriado);
    QVERIFY(QTest::qWaitForWindowExposed(screen()));
}

void ScreenLookTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
    ResetUserLocale();
}

void ScreenLookTest::loadBranch(const QString& typed)
{
    TMaskEdit* code = screen()->medCdFilial;
    code->setFocus();
    QTRY_VERIFY(code->hasFocus());
    QTest::keyClicks(code, typed);
    QTest::keyClick(code, Qt::Key_Tab);
    QTRY_VERIFY(screen()->cdsDelivery->Active() && !screen()->cdsDelivery->IsEmpty());
}

int ScreenLookTest::shownWidth(TDBGrid* grid)
{
    int width = 0;
    for (const TColumn* column : grid->ShownColumns())
        width += grid->columnWidth(column->Index());
    return width;
}

// At the designed size the columns keep their widths; in a wider window the names (client,
// consumer, operator) share the room, up to the grid's edge, and give it back when it narrows.
// What the layout keeps is the designed width, not the share of a wide window.
void ScreenLookTest::nameColumnsTakeTheRoomOfAWideWindow()
{
    loadBranch(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    const QStringList names{"NMRAZSOCCLIE", "NMCONSUMIDOR", "NMOPERADOR"};
    QMap<QString, int> designed;
    for (const TColumn* column : grid->Columns())
        designed.insert(column->FieldName(), column->Width());
    QCOMPARE(designed.value("NMRAZSOCCLIE"), 166);
    QCOMPARE(designed.value("NMCONSUMIDOR"), 216);
    QCOMPARE(designed.value("NMOPERADOR"), 108);

    window()->resize(1500, 700);
    QTRY_COMPARE(shownWidth(grid), grid->viewport()->width());
    for (const TColumn* column : grid->Columns()) {
        if (names.contains(column->FieldName()))
            QVERIFY2(column->Width() > designed.value(column->FieldName()) + 100, qPrintable(column->FieldName()));
        else
            QCOMPARE(column->Width(), designed.value(column->FieldName()));
        QCOMPARE(grid->KeptWidth(column), designed.value(column->FieldName()));
    }
    // The cells draw in the widths shown: a right-aligned text follows the column.
    QCOMPARE(grid->ColumnByField("NMRAZSOCCLIE")->Width(), grid->columnWidth(grid->ColumnByField("NMRAZSOCCLIE")->Index()) - grid->gridLineWidth());

    window()->resize(screen()->DesignBounds().size());
    QTRY_COMPARE(grid->ColumnByField("NMRAZSOCCLIE")->Width(), 166);
    for (const TColumn* column : grid->Columns())
        QCOMPARE(column->Width(), designed.value(column->FieldName()));

    // A wide window closed leaves no column widths behind.
    window()->resize(1400, 700);
    QTRY_COMPARE(shownWidth(grid), grid->viewport()->width());
    QVERIFY(closeOpenScreen());
    QVERIFY(TSettings::columnWidths(QStringLiteral("frmConsDelivery"), QStringLiteral("dbgPadrao")).isEmpty());
    IniProc();
}

// Made as small as it goes, the order page shows the grid's own scroll bars and the whole notes
// box under it, never a second vertical bar of the page around them.
void ScreenLookTest::smallestWindowScrollsOnlyInTheGrid()
{
    loadBranch(QStringLiteral("1"));
    // As small as the user can drag it.
    window()->resize(window()->minimumSizeHint());
    QTRY_VERIFY(window()->height() < screen()->DesignBounds().height());
    QApplication::processEvents();
    QScrollArea* sheet = screen()->scbFolhaDados;
    QVERIFY(!sheet->verticalScrollBar()->isVisible());
    QVERIFY(!sheet->horizontalScrollBar()->isVisible());
    const QRect notes(screen()->dbmDelivery->mapTo(sheet->viewport(), QPoint(0, 0)), screen()->dbmDelivery->size());
    QVERIFY2(sheet->viewport()->rect().contains(notes),
             qPrintable(QStringLiteral("notes at %1,%2 %3x%4 in %5x%6").arg(notes.x()).arg(notes.y()).arg(notes.width())
                            .arg(notes.height()).arg(sheet->viewport()->width()).arg(sheet->viewport()->height())));
    QVERIFY(screen()->dbgPadrao->height() >= screen()->dbgPadrao->minimumSizeHint().height());
}

// "Filial" clear of the code beside it; "Ct. Cliente" whole in its column.
void ScreenLookTest::textsStandClearOfTheirFrames()
{
    const QLabel* label = screen()->lblFilial;
    QVERIFY2(label->x() + label->sizeHint().width() + 4 <= screen()->medCdFilial->x(),
             qPrintable(QStringLiteral("label ends at %1, code starts at %2").arg(label->x() + label->sizeHint().width()).arg(screen()->medCdFilial->x())));
    TDBGrid* receipts = screen()->dbgReceb;
    const TColumn* type = receipts->ColumnByField(QStringLiteral("IDTIPOMOVIVE2"));
    QVERIFY(type->Width() >= receipts->fontMetrics().horizontalAdvance(QStringLiteral("Ct. Cliente")) + 4);
}

// The situations' check boxes and the count under each list stay inside their groups.
void ScreenLookTest::filterDialogTextsStandClearOfTheirFrames()
{
    TfrmFiltConsDelivery dialog(nullptr);
    // A few pixels between the text's end and the group's frame, to the right and below.
    const auto inside = [](const QWidget* child, const QSize& needed) {
        const QSize room = child->parentWidget()->size() - QSize(4, 4);
        return child->x() + needed.width() <= room.width() && child->y() + needed.height() <= room.height();
    };
    for (const QCheckBox* box : {dialog.chbConcluido, dialog.chbPendente, dialog.chbCancelado})
        QVERIFY2(inside(box, box->sizeHint()), qPrintable(QStringLiteral("%1 at %2 needs %3 in %4").arg(box->text()).arg(box->x()).arg(box->sizeHint().width()).arg(box->parentWidget()->contentsRect().width())));
    for (QLabel* count : {dialog.lblQtCliente, dialog.lblQtConsumidor}) {
        count->setText(QStringLiteral("12 escolhidos"));
        QVERIFY2(inside(count, count->sizeHint()), qPrintable(count->objectName()));
    }
    // The period under the groups, and the whole of it inside the dialog.
    QVERIFY(dialog.grbPeriodo->y() > dialog.gbcCliente->geometry().bottom());
    QVERIFY(dialog.rect().contains(dialog.grbPeriodo->geometry()));
}

void ScreenLookTest::sortArrowPointsUpForAscending_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("up");
    QTest::newRow("ascending") << 1 << true;
    QTest::newRow("descending") << 2 << false;
}

// The arrow of a sorted title, as painted: narrow at the top for ascending (▲), at the bottom
// for descending (▼), as on the users' desktops.
void ScreenLookTest::sortArrowPointsUpForAscending()
{
    QFETCH(int, clicks);
    QFETCH(bool, up);
    loadBranch(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    QHeaderView* header = grid->horizontalHeader();
    const int section = grid->ColumnByField(QStringLiteral("NMRAZSOCCLIE"))->Index();
    for (int k = 0; k < clicks; ++k) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    }
    QTRY_COMPARE(header->sortIndicatorSection(), section);
    QCOMPARE(header->sortIndicatorOrder(), up ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Only the arrow differs between the title drawn with it and without it.
    const QRect title(header->sectionViewportPosition(section), 0, header->sectionSize(section), header->height());
    const QImage with = header->viewport()->grab(title).toImage();
    header->setSortIndicatorShown(false);
    const QImage without = header->viewport()->grab(title).toImage();
    header->setSortIndicatorShown(true);
    QCOMPARE(with.size(), without.size());
    // The arrow stands at the title's right end; the centred title moves a little beside it.
    const int arrowRoom = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header)
                          + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    QList<int> widths; // of the arrow, row by row from the top
    for (int y = 0; y < with.height(); ++y) {
        int left = -1, right = -1;
        for (int x = std::max(0, with.width() - arrowRoom); x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left >= 0)
            widths.append(right - left + 1);
    }
    QVERIFY2(widths.size() >= 3, "no arrow painted");
    const int top = widths.first();
    const int bottom = widths.last();
    QVERIFY2(up ? top < bottom : top > bottom, qPrintable(QStringLiteral("arrow rows %1 wide at the top, %2 at the bottom").arg(top).arg(bottom)));
}

// The window's own menu names the key the help and the Operação menu name, Ctrl+F4, and no
// other key closes the screen.
void ScreenLookTest::windowMenuShowsTheScreensCloseKey()
{
    loadBranch(QStringLiteral("1"));
    QMenu* menu = window()->systemMenu();
    QVERIFY(menu);
    QStringList shown;
    for (QAction* action : menu->actions()) {
        for (const QKeySequence& key : action->shortcuts())
            QVERIFY2(key != QKeySequence(Qt::CTRL | Qt::Key_W), qPrintable(action->text()));
        if (action->text().contains(QLatin1Char('\t')))
            shown.append(action->text().section(QLatin1Char('\t'), 1));
    }
    QVERIFY2(shown.contains(QKeySequence(Qt::CTRL | Qt::Key_F4).toString(QKeySequence::NativeText)), qPrintable(shown.join(", ")));
    QPointer<TfrmConsDelivery> open = screen();
    screen()->dbgPadrao->setFocus();
    QTest::keyClick(screen()->dbgPadrao, Qt::Key_W, Qt::ControlModifier);
    QApplication::processEvents();
    QVERIFY(open);
    QTest::keyClick(screen()->dbgPadrao, Qt::Key_F4, Qt::ControlModifier);
    QTRY_VERIFY(open.isNull());
    IniProc();
}

// A question mark on a disc, not the style's stand-in.
void ScreenLookTest::helpButtonShowsAHelpSign()
{
    const QSize side(16, 16);
    const QImage icon = screen()->sbtAjuda->icon().pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage standIn = screen()->style()->standardIcon(QStyle::SP_DialogHelpButton).pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(icon != standIn);
    int blue = 0, red = 0, white = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = QColor::fromRgba(icon.pixel(x, y));
            if (c.alpha() < 128)
                continue;
            blue += c.blue() > c.red() + 60 ? 1 : 0;
            red += c.red() > c.blue() + 60 ? 1 : 0;
            white += c.red() > 200 && c.green() > 200 && c.blue() > 200 ? 1 : 0;
        }
    }
    QVERIFY2(blue > 100 && red == 0 && white > 5, qPrintable(QStringLiteral("blue %1, red %2, white %3").arg(blue).arg(red).arg(white)));
    // The corners are the desktop's own: a disc, not a square.
    QCOMPARE(QColor::fromRgba(icon.pixel(0, 0)).alpha(), 0);
}

QTEST_MAIN(ScreenLookTest)
#include "tst_screen_look.moc"
