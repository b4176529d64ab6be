#pragma once

#include "BranchPanel.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "ClientDataSet.h"
#include "DeliveryHarness.h"
#include "remote/Netconnection.h"
#include "ScriptedInteraction.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

extern "C" void IniProc();

/// A new screen against a real application server, showing branch 0001's list, with no call
/// recorded yet: where the filter dialog's suites start.
inline void openScreenOnFirstBranch(std::unique_ptr<DeliveryHarness>& harness)
{
    harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(harness->start(), qPrintable(harness->error()));
    IniProc();
    QVERIFY(frmConsDelivery->netDelivery->Connected());
    harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(harness->mainWindow()));
    loadBranch(QStringLiteral("0001"));
    QVERIFY(frmConsDelivery->cdsDelivery->Active());
    harness->takeCalls();
}

/// Opens the filter dialog with the screen's command and runs `whileOpen` in it, once the
/// dialog is the active window, as the user finds it.
inline void inFilterDialog(DeliveryHarness& harness, const std::function<void(TfrmFiltConsDelivery*)>& whileOpen)
{
    bool opened = false;
    harness.person().onModal = [&](QWidget* dialog) {
        opened = true;
        dialog->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        whileOpen(static_cast<TfrmFiltConsDelivery*>(dialog));
    };
    frmConsDelivery->sbtFiltro->click();
    harness.person().onModal = nullptr;
    QVERIFY(opened);
}
