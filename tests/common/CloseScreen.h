#pragma once

#include "Cli_Pdx47200.h"

#include <QPointer>
#include <QTest>

/// Closes the open delivery screen, if any, through its own close as a user's close does, and
/// waits until the screen has been freed. False when it is still there after the wait.
inline bool closeOpenScreen()
{
    if (!boDeliveryCriado)
        return true;
    QPointer<TfrmConsDelivery> closing = frmConsDelivery;
    closing->Close();
    return QTest::qWaitFor([&] { return closing.isNull(); });
}
