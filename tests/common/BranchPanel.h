#pragma once

#include "Cli_Pdx47200.h"
#include "ClientDataSet.h"
#include "controls/MaskEdit.h"

#include <QApplication>
#include <QString>
#include <QTest>

/// Loads a branch's order list into the open screen as the user does: the focus into the
/// branch edit, the code typed over what the edit shows, Tab out of the panel.
inline void loadBranch(const QString& typed)
{
    TfrmConsDelivery* screen = frmConsDelivery;
    QVERIFY(screen);
    screen->medCdFilial->setFocus();
    QTRY_VERIFY(screen->medCdFilial->hasFocus());
    screen->medCdFilial->selectAll();
    QTest::keyClicks(screen->medCdFilial, typed);
    QTest::keyClick(screen->medCdFilial, Qt::Key_Tab);
}

/// The same, first giving the activation back to the host's window (a dialog that has just
/// closed leaves it to be activated again), and checking that the list opened.
inline void loadBranchInActiveWindow(const QString& typed)
{
    QVERIFY(frmConsDelivery);
    QWidget* mainWindow = frmConsDelivery->window();
    mainWindow->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), mainWindow);
    loadBranch(typed);
    QVERIFY(frmConsDelivery->cdsDelivery->Active());
}
