// The help window as a user meets it while a dialog is modal: in front, usable, closed with Esc,
// inside the screen's available area.

#include "HelpViewer.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QtTest>

class HelpViewerTest : public QObject {
    Q_OBJECT

private slots:
    void helpOverAModalDialogIsUsable_data();
    void helpOverAModalDialogIsUsable();
    void helpOutlivesTheDialogItWasOpenedOver_data();
    void helpOutlivesTheDialogItWasOpenedOver();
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
    // A machine loaded by other builds can take a while to map and activate a window.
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

QTEST_MAIN(HelpViewerTest)
#include "tst_help_viewer.moc"
