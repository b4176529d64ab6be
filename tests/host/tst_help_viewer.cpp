// The help window as a user meets it while a dialog is modal: in front, usable, closed with Esc,
// inside the screen's available area.

#include "HelpViewer.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QtTest>

class HelpViewerTest : public QObject {
    Q_OBJECT

private slots:
    void helpOverAModalDialogIsUsable_data();
    void helpOverAModalDialogIsUsable();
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

QTEST_MAIN(HelpViewerTest)
#include "tst_help_viewer.moc"
