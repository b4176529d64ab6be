#pragma once

#include "Cli_Pdx47200.h"
#include "controls/MaskEdit.h"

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
