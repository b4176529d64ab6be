// Opening, re-showing and closing the delivery screen through the package entry.

#include "runtime/Application.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "CloseScreen.h"
#include "controls/MaskEdit.h"
#include "remote/Netconnection.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "controls/ButtonFlat.h"
#include "Settings.h"
#include "runtime/Showavi.h"
#include "HostWindow.h"
#include "ScriptedInteraction.h"

#include <QLabel>
#include <QLibrary>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

// Opens the delivery screen through the package's entry function and checks what a second call, a
// minimised window, a close and a failed connect do to it. The entry function leaves its result in
// two globals, the created flag and the screen pointer, which the tests read after each call. Host
// and port come from a settings file written before the call, and they point to a port where
// connecting fails, so no server is needed. Each test gets a new host window and closes its screen
// before that window goes.
extern "C" void IniProc();

class ScreenLifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void packageExportsIniProcUnderItsPlainName();
    void secondIniProcOnlyBringsTheScreenBack();
    void minimisedScreenComesBackWithoutReconnecting();
    void closedScreenIsCreatedAnewAndReadsHostAndPortAgain();
    void failedConnectLeavesTheBusyIndicatorHidden();
    void newScreenStartsWithItsDesignedState();
    void newScreenCarriesItsComponents_data();
    void newScreenCarriesItsComponents();

private:
    void closeScreen();

    // The directory lasts for the whole run, so the settings file is shared between tests. That is
    // harmless only because init writes both values again.
    QTemporaryDir m_dir;
    std::unique_ptr<HostWindow> m_host;
    // Belongs to the host window and is not to be deleted here. It is invalid after cleanup until
    // the next init sets it.
    QMdiArea* m_mdi = nullptr;
    std::unique_ptr<ScriptedInteraction> m_person;
};

void ScreenLifecycleTest::init()
{
    // The path has to be set before the values are written and before the screen is created, since
    // the screen reads host and port on its way up.
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    // Nothing listens on port 9 of loopback: every connect fails at once.
    TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), 9);
    m_host = std::make_unique<HostWindow>();
    m_mdi = m_host->mdiArea();
    m_person = std::make_unique<ScriptedInteraction>();
}

// The screen goes first, while the window that holds it and the scripted person that answers it
// still exist. This also runs after a failed test, so the next one starts without a screen.
void ScreenLifecycleTest::cleanup()
{
    closeScreen();
    m_person.reset();
    m_host.reset();
}

// A failed check returns from this helper only; the test that called it carries on with its next
// line.
void ScreenLifecycleTest::closeScreen()
{
    QVERIFY(closeOpenScreen());
}

void ScreenLifecycleTest::packageExportsIniProcUnderItsPlainName()
{
    // The path is supplied by the build. The symbol is looked up by its plain name, so dropping
    // the C linkage of the entry function would make the look-up return null.
    QLibrary package(QStringLiteral(PACKAGE_FILE));
    QVERIFY2(package.load(), qPrintable(package.errorString()));
    QVERIFY(package.resolve("IniProc") != nullptr);
}

void ScreenLifecycleTest::secondIniProcOnlyBringsTheScreenBack()
{
    IniProc();
    QVERIFY(boDeliveryCriado);
    TfrmConsDelivery* first = frmConsDelivery;
    // Creating the screen makes one connect attempt, which counts although it fails. The same
    // number after the second call shows that no new attempt was made.
    QCOMPARE(first->netDelivery->ConnectCount(), 1);
    IniProc();
    QCOMPARE(frmConsDelivery, first);
    QCOMPARE(m_mdi->subWindowList().size(), 1);
    QCOMPARE(first->netDelivery->ConnectCount(), 1);
    // Bringing the screen back means more than keeping it: its window must also be the active one.
    QCOMPARE(m_mdi->activeSubWindow(), first->MdiWindow());
}

void ScreenLifecycleTest::minimisedScreenComesBackWithoutReconnecting()
{
    IniProc();
    TfrmConsDelivery* screen = frmConsDelivery;
    screen->medCdFilial->SetText(QStringLiteral("0002"));
    screen->SetWindowState(TWindowState::wsMinimized);
    QCOMPARE(screen->WindowState(), TWindowState::wsMinimized);
    IniProc();
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
    QCOMPARE(m_mdi->activeSubWindow(), screen->MdiWindow());
    // The typed code is still there, which shows that this is the same screen restored and not a
    // new one.
    QCOMPARE(screen->medCdFilial->Text(), QStringLiteral("0002"));
    QCOMPARE(screen->netDelivery->ConnectCount(), 1);
}

void ScreenLifecycleTest::closedScreenIsCreatedAnewAndReadsHostAndPortAgain()
{
    IniProc();
    // The guarded pointer turns null when the object is destroyed, so it can tell a deleted screen
    // from one that was merely hidden.
    QPointer<TfrmConsDelivery> first = frmConsDelivery;
    QCOMPARE(first->netDelivery->Port(), 9);
    closeScreen();
    QVERIFY(!boDeliveryCriado);
    QVERIFY(first.isNull());

    // Both values differ from those of init, so they can only reach the new screen if it reads the
    // settings again.
    TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("localhost"));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), 7);
    IniProc();
    QVERIFY(boDeliveryCriado);
    QCOMPARE(frmConsDelivery->netDelivery->Host(), QStringLiteral("localhost"));
    QCOMPARE(frmConsDelivery->netDelivery->Port(), 7);
    // The count belongs to the new connection object and starts from zero, so one attempt is
    // expected again and not two.
    QCOMPARE(frmConsDelivery->netDelivery->ConnectCount(), 1);
    QCOMPARE(m_mdi->subWindowList().size(), 1);
}

void ScreenLifecycleTest::failedConnectLeavesTheBusyIndicatorHidden()
{
    IniProc();
    QVERIFY(!frmConsDelivery->netDelivery->Connected());
    // Showing and hiding the indicator are counted, so a depth of zero means each show had its
    // hide, even on the path where the connect failed.
    QCOMPARE(ShowAviDepth(), 0);
    QVERIFY(!ShowAviVisible());
    QVERIFY(m_person->errors.isEmpty()); // a failed open is not raised
    QCOMPARE(ScreenCursor(), crDefault);
}

void ScreenLifecycleTest::newScreenStartsWithItsDesignedState()
{
    IniProc();
    TfrmConsDelivery* screen = frmConsDelivery;
    QCOMPARE(screen->Caption(), QStringLiteral("Consulta Delivery"));
    QCOMPARE(screen->HelpContext, 13047200);
    QCOMPARE(screen->lblCodTela->text(), QStringLiteral("Pdx47200"));
    QCOMPARE(screen->MdiWindow()->geometry(), QRect(255, 149, 565, 372));
    QCOMPARE(screen->netDelivery->ServerName, QStringLiteral("Pdx47200.rdmConsDelivery"));
    // With this off, a failed connect stays silent, which is what the test of the busy indicator
    // relies on.
    QVERIFY(!screen->netDelivery->ThrowException);
    // Trimmed because an edit with a mask may return blanks for places not filled in.
    QVERIFY(screen->medCdFilial->Text().trimmed().isEmpty());
    QVERIFY(!screen->cdsDelivery->Active());
    QVERIFY(!screen->cdsItens->Active());
    QVERIFY(!screen->cdsReceb->Active());
    QVERIFY(screen->tshPadrao->TabEnabled());
    QVERIFY(!screen->tshItens->TabEnabled());
    QVERIFY(!screen->tshReceb->TabEnabled());
    QCOMPARE(screen->pgcPadrao->ActivePage(), screen->tshPadrao);
    // There is no open list yet, so the filter is disabled in both places that offer it, the
    // button and the menu.
    QVERIFY(!screen->sbtFiltro->isEnabled());
    QVERIFY(!screen->mnuFiltro->isEnabled());
    QVERIFY(screen->mnuPedidodeVenda->isChecked());
    QVERIFY(boFiltro);
}

void ScreenLifecycleTest::newScreenCarriesItsComponents_data()
{
    QTest::addColumn<QString>("name");
    // Each name becomes a row of its own, so a missing component is reported by name and does not
    // hide the others.
    for (const char* name : {"panFiltro", "lblFilial", "medCdFilial", "btpFilial", "edtNmFilial", "pgcPadrao", "tshPadrao",
                             "tshItens", "tshReceb", "panItens", "scbItens", "dbgItens", "panReceb", "scbReceb", "dbgReceb",
                             "dbgPadrao", "dbmDelivery", "panNavigator", "dbtNome", "dbnPadrao", "panMenu", "sbtFiltro",
                             "sbtImprimir", "sbtAjuda", "sbtFechar", "lblCodTela", "mnuPedidodeVenda", "mnuItensdoPedido",
                             "mnuRecebimentos", "N1", "N2", "mnuFiltro", "netDelivery", "cdsDelivery", "cdsItens", "cdsReceb",
                             "dtsPadrao", "dtsItens", "dtsReceb", "dtsPesqFilial", "qryPesqFilial", "msgPadrao"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void ScreenLifecycleTest::newScreenCarriesItsComponents()
{
    QFETCH(QString, name);
    IniProc();
    // The search goes by object name through the whole tree below the screen, so a component may
    // move to another parent but must keep its name.
    QVERIFY(frmConsDelivery->findChild<QObject*>(name) != nullptr);
}

QTEST_MAIN(ScreenLifecycleTest)
#include "tst_screen_lifecycle.moc"
