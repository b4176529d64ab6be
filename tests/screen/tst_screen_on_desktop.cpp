// The screen as a user meets it on a desktop: the first focus, the keyboard menu, the masked
// branch code under the mouse, the menus' access keys. Real key presses and clicks on the real
// widgets; on the real display (Xvfb and a window manager) these behave as on a user's desktop.

#include "Cli_Pdx47200.h"
#include "ClientDataSet.h"
#include "DeliveryHarness.h"
#include "MaskEdit.h"
#include "ScriptedInteraction.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QtTest>

extern "C" void IniProc();

class ScreenOnDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newScreenTakesTypingInTheBranchCode();
    void clickInTheEmptyBranchCodeTypesFromItsStart();
    void menuOpenedByKeyboardIsNoExitFromTheBranchPanel_data();
    void menuOpenedByKeyboardIsNoExitFromTheBranchPanel();
    void everyMenuCaptionHasItsOwnAccessKey();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    std::unique_ptr<DeliveryHarness> m_harness;
};

void ScreenOnDesktopTest::init()
{
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
    IniProc();
    QVERIFY(boDeliveryCriado);
}

void ScreenOnDesktopTest::cleanup()
{
    if (boDeliveryCriado) {
        QPointer<TfrmConsDelivery> closing = frmConsDelivery;
        closing->Close();
        QTRY_VERIFY(closing.isNull());
    }
    m_harness.reset();
}

void ScreenOnDesktopTest::newScreenTakesTypingInTheBranchCode()
{
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(screen()->medCdFilial));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
    QCOMPARE(screen()->medCdFilial->Text().trimmed(), QStringLiteral("3"));
}

void ScreenOnDesktopTest::clickInTheEmptyBranchCodeTypesFromItsStart()
{
    TMaskEdit* code = screen()->medCdFilial;
    QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(code->width() * 3 / 4, code->height() / 2));
    QTRY_VERIFY(code->hasFocus());
    QCOMPARE(code->cursorPosition(), 0);
    QTest::keyClicks(code, QStringLiteral("12"));
    QCOMPARE(code->Text().trimmed(), QStringLiteral("12"));
}

void ScreenOnDesktopTest::menuOpenedByKeyboardIsNoExitFromTheBranchPanel_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty code") << QString();
    QTest::newRow("branch typed") << QStringLiteral("1");
}

void ScreenOnDesktopTest::menuOpenedByKeyboardIsNoExitFromTheBranchPanel()
{
    QFETCH(QString, typed);
    TMaskEdit* code = screen()->medCdFilial;
    QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(4, code->height() / 2));
    QTRY_VERIFY(code->hasFocus());
    QTest::keyClicks(code, typed);

    QTest::keyClick(code, Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(screen()->mnuOperacao));
    QTest::keyClick(screen()->mnuOperacao, Qt::Key_Escape);
    if (QApplication::activePopupWidget())
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTest::keyClick(screen()->mnuMenu, Qt::Key_Escape);
    QTRY_VERIFY(code->hasFocus());

    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(m_harness->calls.size(), 0);
    QVERIFY(!screen()->cdsDelivery->Active());
    QCOMPARE(code->Text().trimmed(), typed);
}

void ScreenOnDesktopTest::everyMenuCaptionHasItsOwnAccessKey()
{
    for (QAction* top : screen()->mnuMenu->actions()) {
        QMenu* menu = top->menu();
        QVERIFY(menu);
        QMap<QChar, QString> keys;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                QVERIFY2(item->text().isEmpty(), qPrintable(item->objectName()));
                continue;
            }
            const QString caption = item->text();
            const int amp = caption.indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0 && amp + 1 < caption.size(), qPrintable(caption));
            const QChar key = caption.at(amp + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(caption + QStringLiteral(" / ") + keys.value(key)));
            keys.insert(key, caption);
        }
    }
}

QTEST_MAIN(ScreenOnDesktopTest)
#include "tst_screen_on_desktop.moc"
