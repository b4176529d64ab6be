// The help window as a user meets it while a dialog is modal: in front, usable, closed with Esc,
// inside the screen's available area.

#include "HelpViewer.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QtTest>

class HelpViewerTest : public QObject {
    Q_OBJECT

private slots:
    void helpOverAModalDialogIsUsable_data();
    void helpOverAModalDialogIsUsable();
    void helpOutlivesTheDialogItWasOpenedOver_data();
    void helpOutlivesTheDialogItWasOpenedOver();
    void helpOpensBesideWhatItExplains_data();
    void helpOpensBesideWhatItExplains();
};

void HelpViewerTest::helpOverAModalDialogIsUsable_data()
{
    QTest::addColumn<bool>("dialogOpen");
    QTest::addColumn<QSize>("size");
    QTest::newRow("no dialog") << false << QSize(640, 480);
    QTest::newRow("modal dialog") << true << QSize(640, 480);
    QTest::newRow("taller than the screen") << true << QSize(640, 5000);
}

void HelpViewerTest::helpOverAModalDialogIsUsable()
{
    QFETCH(bool, dialogOpen);
    QFETCH(QSize, size);
    QMainWindow main;
    main.resize(800, 600);
    main.show();
    // Asked for, not left to the window manager's rule for new windows, which a window mapped
    // while it is still starting or busy may miss; a loaded machine can take a while for either.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main, 30000));
    auto* help = new HelpViewer(&main);
    help->resize(size);
    QWidget dialog(&main, Qt::Dialog);
    dialog.resize(300, 200);
    if (dialogOpen) {
        // As the suite opens its filter dialog: application-modal, the rest of the host blocked.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
    }

    help->showContext(13047201);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // On a desktop a window behind a modal dialog can never become the active window.
        QTRY_VERIFY(help->isActiveWindow());
        const QRect area = help->screen()->availableGeometry();
        QTRY_VERIFY2(area.contains(help->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(help->frameGeometry().x())
                                    .arg(help->frameGeometry().y())
                                    .arg(help->frameGeometry().width())
                                    .arg(help->frameGeometry().height())));
    }
    QTest::keyClick(help, Qt::Key_Escape);
    QTRY_VERIFY(!help->isVisible());
    if (dialogOpen)
        QVERIFY(dialog.isVisible());
}

void HelpViewerTest::helpOutlivesTheDialogItWasOpenedOver_data()
{
    QTest::addColumn<bool>("closedFirst");
    QTest::newRow("help closed, then the dialog") << true;
    QTest::newRow("dialog closed under the open help") << false;
}

// F1 in a look-up or a picker, then the dialog goes (picked, cancelled): the help window must
// not go with it, or the host's next F1 reaches a window that no longer exists.
void HelpViewerTest::helpOutlivesTheDialogItWasOpenedOver()
{
    QFETCH(bool, closedFirst);
    QMainWindow main;
    main.resize(800, 600);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    const QPointer<HelpViewer> help = new HelpViewer(&main);
    {
        QDialog dialog(&main);
        dialog.resize(300, 200);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        help->showContext(13047201);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QCOMPARE(help->parentWidget(), &dialog);
        if (closedFirst) {
            QTest::keyClick(help, Qt::Key_Escape);
            QTRY_VERIFY(!help->isVisible());
        }
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog.isVisible());
    }
    QVERIFY(help);
    QCOMPARE(help->parentWidget(), &main);
    QCOMPARE(help->isVisible(), !closedFirst);

    help->showContext(13047200);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QTRY_VERIFY(help->isActiveWindow());
    QTest::keyClick(help, Qt::Key_Escape);
    QTRY_VERIFY(!help->isVisible());
}

void HelpViewerTest::helpOpensBesideWhatItExplains_data()
{
    QTest::addColumn<bool>("dialogOpen");
    QTest::addColumn<int>("left");
    QTest::newRow("screen, room at its right") << false << 40;
    QTest::newRow("dialog, room at its right") << true << 40;
    QTest::newRow("dialog, room at its left only") << true << 700;
}

// F1 on a screen or in a dialog: the help stands beside it, its top at the same height, not in
// a corner of the desktop far from what it explains.
void HelpViewerTest::helpOpensBesideWhatItExplains()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("where a window stands is the window manager's business: on a desktop only");
    QFETCH(bool, dialogOpen);
    QFETCH(int, left);
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.setGeometry(20, 40, 1200, 900);
    QMdiSubWindow* screenWindow = area->addSubWindow(new QWidget);
    screenWindow->setGeometry(dialogOpen ? 10 : left, 150, 420, 300);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main, 30000));
    area->setActiveSubWindow(screenWindow);
    auto* help = new HelpViewer(&main);
    help->resize(400, 300);
    QDialog dialog(&main);
    QWidget* explained = screenWindow;
    if (dialogOpen) {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setGeometry(left, 200, 300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Framed, as any dialog is by the time a user presses F1 in it.
        QTRY_VERIFY(dialog.frameGeometry() != dialog.geometry());
        explained = &dialog;
    }
    const QRect beside = explained->isWindow() ? explained->frameGeometry()
                                               : QRect(explained->mapToGlobal(QPoint(0, 0)), explained->size());
    help->showContext(13047201);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    QTRY_VERIFY(help->isActiveWindow());
    const auto where = [&] {
        const QRect placed = help->frameGeometry();
        return QStringLiteral("help at %1,%2 %3x%4 beside %5,%6 %7x%8")
            .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
            .arg(beside.x()).arg(beside.y()).arg(beside.width()).arg(beside.height());
    };
    const auto besideIt = [&] {
        const QRect placed = help->frameGeometry();
        const bool right = placed.left() >= beside.right() && placed.left() - beside.right() <= 24;
        const bool leftSide = placed.right() <= beside.left() && beside.left() - placed.right() <= 24;
        return (right || leftSide) && std::abs(placed.top() - beside.top()) <= 24
            && help->screen()->availableGeometry().contains(placed);
    };
    // Its frame comes from the window manager after the window shows.
    QTRY_VERIFY2(besideIt(), qPrintable(where()));
    QTest::keyClick(help, Qt::Key_Escape);
    QTRY_VERIFY(!help->isVisible());
}

QTEST_MAIN(HelpViewerTest)
#include "tst_help_viewer.moc"
